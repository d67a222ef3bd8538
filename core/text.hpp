#pragma once
// Text rules shared by the whole Core: case folding, white space and name parts.
// Texts are UTF-8 (on POSIX, file names are raw bytes that are usually UTF-8).

#include <cstdint>
#include <string>
#include <string_view>

namespace quelvar {

/// Lower-cases `text` with the full Unicode lower-case mapping of the root locale
/// ("İ" becomes "i̇", a final "Σ" becomes "ς"). Byte sequences that are not valid UTF-8 are
/// kept as they are, so two different names never fold into one key unless they differ
/// only in letter case.
std::string to_lower(std::string_view text);

/// `text` in Unicode Normalization Form C (ICU's NFC): the composed form that Windows and
/// most programs write, so that "é" as one code point and as "e" with a combining accent read
/// alike. Byte sequences that are not valid UTF-8 are kept as they are.
std::string to_nfc(std::string_view text);

/// `text` with each maximal ill-formed UTF-8 subsequence replaced by one U+FFFD, for
/// texts written into files and messages that must be valid UTF-8.
std::string to_valid_utf8(std::string_view text);

/// True when `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

/// True when every byte of `text` is ASCII.
bool is_ascii(std::string_view text);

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

/// The file name that ends the "/"-separated relative path `rel_path` (a view into it).
constexpr std::string_view file_name_of(std::string_view rel_path) {
    const auto slash = rel_path.rfind('/');
    return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

/// `c` lower-cased when it is an ASCII capital letter, else unchanged; the full mapping
/// does the same to ASCII text.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `bytes` for people: "512 B", then one decimal in KB, MB, GB or TB (powers of 1024).
std::string format_size(std::uint64_t bytes);

/// True when `name` begins with "." (no file-system attribute counts).
bool is_hidden_name(std::string_view name);

}  // namespace quelvar
