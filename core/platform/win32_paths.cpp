// Path conventions on Windows.

#include <cstdlib>
#include <string>
#include <utility>

#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

bool paths_ignore_case() noexcept {
    return true;
}

bool paths_ignore_normalization() noexcept {
    return false;  // NTFS compares names as they are written, after case folding
}

// Windows names are UTF-16 and may hold unpaired surrogates, which no UTF-8 text can name.
// The text of a path is therefore WTF-8: UTF-8 that also encodes a lone surrogate as its
// three bytes. Every name round-trips, valid names are plain UTF-8, and a lone surrogate is
// ill-formed UTF-8 that the display of a path replaces by the rule for invalid bytes on
// POSIX (one U+FFFD per byte of it).
fs::path path_from_text(std::string_view text) {
    std::wstring units;
    units.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = length != 0 && i + length <= size;
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (bytes[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        if (length == 1) c = lead;
        // Overlong forms and values past U+10FFFF name nothing.
        if (whole && ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))))
            whole = false;
        if (!whole) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            units.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<wchar_t>(c));
        }
        i += length;
    }
    return fs::path(std::move(units));
}

std::string text_of_path(const fs::path& path) {
    const std::wstring& units = path.native();
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = static_cast<char16_t>(units[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            const char32_t low = static_cast<char16_t>(units[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

bool is_rooted_name(std::string_view name) {
    const fs::path path = path_from_text(name);  // "C:" names a drive, not a file
    return path.has_root_path() || path.filename() != path;
}

std::string_view text_line_end() noexcept {
    return "\r\n";
}

std::string home_folder(std::string_view user) {
    if (!user.empty()) return {};
    // The variable's own UTF-16: the narrow environment is in the code page, which cannot
    // spell every user's name.
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && *profile)
        return text_of_path(fs::path(profile));
    return {};
}

}  // namespace quelvar::platform
