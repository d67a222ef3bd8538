#pragma once
// When two names are the same: the one key every comparison of file names and relative paths
// goes through, and the key of an entry of the output folder, which its file system decides.

#include <string>
#include <string_view>

namespace quelvar {

/// The key of a file name or a "/"-separated relative path under which the run takes two of
/// them for the same: the text after the full Unicode lower-case mapping (`to_lower`). The
/// scan's keys, the plan's destinations, the commit's folders and the review all compare
/// names by it.
std::string name_key(std::string_view text);

/// `name_key` of `text` into `out`, reusing its buffer: ASCII text maps byte by byte, the
/// way the full mapping maps it.
void name_key_into(std::string& out, std::string_view text);

/// The key under which the output folder's file system takes two names or paths of it for
/// one entry: `name_key` where the platform's paths ignore letter case, the text itself
/// where they do not.
std::string entry_key(std::string_view text);

/// True where `entry_key` is the text itself, so that a caller may compare texts as they
/// are.
bool entry_key_is_text() noexcept;

}  // namespace quelvar
