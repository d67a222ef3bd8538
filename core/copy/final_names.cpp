/*
 * Turns folder and name into one key of the joined path, so the same name in two folders does not
 * clash.
 */
#include "core/copy/final_names.hpp"

#include "core/name_key.hpp"
#include "core/paths.hpp"

namespace quelvar {

void FinalNames::mark_taken(const std::filesystem::path& rel_folder, const std::string& name) {
    taken_.insert(key_of(rel_folder, name));
}

std::string FinalNames::key_of(const std::filesystem::path& rel_folder, const std::string& name) {
    return entry_key(path_text(rel_folder / to_path(name)));
}

}  // namespace quelvar
