#pragma once
// Text rules shared by the whole Core: case folding, white space and name parts.
// Texts are UTF-8 (on POSIX, file names are raw bytes that are usually UTF-8).

#include <string>
#include <string_view>

namespace quelvar {

/// Lower-cases `text` with the full Unicode lower-case mapping of the root locale
/// ("İ" becomes "i̇", a final "Σ" becomes "ς"). Byte sequences that are not valid UTF-8 are
/// kept as they are, so two different names never fold into one key unless they differ
/// only in letter case.
std::string to_lower(std::string_view text);

/// `text` with each maximal ill-formed UTF-8 subsequence replaced by one U+FFFD, for
/// texts written into files and messages that must be valid UTF-8.
std::string to_valid_utf8(std::string_view text);

/// Removes leading and trailing characters that have the Unicode White_Space property.
std::string trim_white_space(std::string_view text);

/// A name split into stem and suffix. The suffix runs from the last "." to the end when
/// that dot is neither the first nor the last character; otherwise it is empty.
struct NameParts {
    std::string_view stem;
    std::string_view suffix;
};

/// Splits one path component into stem and suffix (views into `name`).
NameParts split_name(std::string_view name);

/// True when `name` begins with "." (no file-system attribute counts).
bool is_hidden_name(std::string_view name);

}  // namespace quelvar
