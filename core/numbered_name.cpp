/*
 * Splits a path once, so that each numbered form is mere concatenation.
 */
#include "core/numbered_name.hpp"

#include "core/text.hpp"

namespace quelvar {

NumberedName::NumberedName(std::string_view rel) {
    // For "a/b.txt" this is 2, giving prefix "a/b_" and suffix ".txt".
    const std::size_t name_start = rel.size() - file_name_of(rel).size();
    const NameParts parts = split_name(rel.substr(name_start));
    prefix_.assign(rel.substr(0, name_start));
    prefix_.append(parts.stem);
    prefix_.push_back('_');
    suffix_.assign(parts.suffix);
}

}  // namespace quelvar
