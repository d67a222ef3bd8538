/*
 * Folds names into comparison keys, lower-casing before NFC; the platform's path rules decide how
 * much folding entry and destination keys get.
 */
#include "core/name_key.hpp"

#include "core/platform/paths.hpp"
#include "core/text.hpp"

namespace quelvar {

std::string name_key(std::string_view text) {
    return to_nfc(to_lower(text));
}

void name_key_into(std::string& out, std::string_view text) {
    out.assign(text);
    for (char& c : out) {
        // A byte of a multi-byte character needs the full mapping, so the ASCII work so far is
        // dropped and all of `text` redone.
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = name_key(text);
            return;
        }
        c = ascii_lower(c);
    }
}

std::string entry_key(std::string_view text) {
    if (entry_key_is_text()) return std::string(text);
    // Reached only where paths ignore case.
    return platform::paths_ignore_normalization() ? name_key(text) : to_lower(text);
}

bool entry_key_is_text() noexcept {
    return !platform::paths_ignore_case();
}

std::string destination_key(std::string_view text) {
    return platform::paths_ignore_normalization() ? name_key(text) : to_lower(text);
}

}  // namespace quelvar
