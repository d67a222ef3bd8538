#pragma once
// When two names are the same: the one key every comparison of file names and relative paths
// goes through, and the key of an entry of the output folder, which its file system decides.

#include <string>
#include <string_view>

namespace quelvar {

/// The key of a file name or a "/"-separated relative path under which the run takes two of
/// them for the same: the text after the full Unicode lower-case mapping (`to_lower`), then in
/// NFC (`to_nfc`), so that names written alike on screen (a name saved on Windows, NFC, and
/// the same copied from a Mac, NFD) are alike. The scan's keys and the review compare names
/// by it.
std::string name_key(std::string_view text);

/// `name_key` of `text` into `out`, reusing its buffer: ASCII text maps byte by byte, the
/// way the full mapping maps it, and is NFC already.
void name_key_into(std::string& out, std::string_view text);

/// The key under which the output folder's file system takes two names or paths of it for
/// one entry, as the platform's file systems compare names: exactly on Linux; ignoring letter
/// case on Windows; ignoring letter case and normalization on macOS. Path equality, the
/// commit's and the review's final names and earlier manifests compare by it.
std::string entry_key(std::string_view text);

/// True where `entry_key` is the text itself, so that a caller may compare texts as they
/// are.
bool entry_key_is_text() noexcept;

/// The key of the plan's relative destinations: the full lower-case mapping, as names that
/// differ in letter case alone are numbered on every platform, and NFC where the output
/// folder's file system folds normalization too; so that two destinations never land on one
/// file, while a name is numbered for normalization only where the file system would fold it.
std::string destination_key(std::string_view text);

}  // namespace quelvar
