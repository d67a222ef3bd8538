// Extended-length paths. Without the system's long-path setting, which most machines leave
// off, a plain path reaches 259 characters at most; and the system rewrites every plain path
// before it looks it up, dropping a name's trailing dots and spaces and taking "aux.txt" for
// a device. A tree copied from a NAS or from Linux holds such names, and photo trees run
// deep. Only the "\\?\" form is passed to the file system as written, so it is what every
// call gets; and since the system then normalises nothing, the conversion does what it
// would have done to the path itself, short of touching the names.

#include "core/platform/win32_extended_path.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quelvar::platform {
namespace {

constexpr std::wstring_view VERBATIM = L"\\\\?\\";
constexpr std::wstring_view VERBATIM_UNC = L"\\\\?\\UNC\\";
constexpr std::wstring_view DEVICE = L"\\\\.\\";

bool is_drive_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool starts_with_drive(std::wstring_view path) {
    return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == L':';
}

// The component of `path` that begins at `start`, and where the next one begins.
std::wstring_view component_at(std::wstring_view path, std::size_t& start) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    const std::wstring_view name = path.substr(start, end - start);
    start = end + 1;
    return name;
}

// Splits an absolute path (separators already "\") into its root in the extended form, such
// as "\\?\C:" or "\\?\UNC\server\share", and the components after it; false when the path
// has no root of its own.
bool split_root(std::wstring_view path, std::wstring& root, std::wstring_view& rest) {
    std::size_t start = 0;
    int root_names = 0;  // the components that belong to the root
    if (path.starts_with(VERBATIM) || path.starts_with(DEVICE)) {
        // The device namespace, which the prefix names as well: a drive, a volume by its
        // name, or a share under "UNC".
        start = VERBATIM.size();
        root = VERBATIM;
        root_names = path.substr(start).starts_with(L"UNC\\") ? 3 : 1;
    } else if (path.starts_with(L"\\\\")) {
        start = 2;
        root = VERBATIM_UNC;
        root_names = 2;  // server and share
    } else if (starts_with_drive(path) && path.size() >= 3 && path[2] == L'\\') {
        root = VERBATIM;
        root_names = 1;
    } else {
        return false;
    }
    for (int i = 0; i < root_names && start < path.size(); ++i) {
        const std::wstring_view name = component_at(path, start);
        if (name.empty()) break;
        if (i > 0) root += L'\\';
        root += name;
    }
    rest = start < path.size() ? path.substr(start) : std::wstring_view();
    return true;
}

// The system's absolute path for the few characters that say what a path without a root
// is relative to: "." (the current folder), "C:" (that drive's current folder) or "\" (the
// current drive's root). None of them holds a name the system could rewrite.
std::wstring full_path_of(const wchar_t* start) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            ::GetFullPathNameW(start, static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0) return {};
        if (size < full.size()) {
            full.resize(size);
            return full;
        }
        full.resize(size);  // the size needed, its terminator included
    }
}

}  // namespace

std::wstring extended_path(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.starts_with(VERBATIM)) return given;
    std::wstring text = given;
    std::replace(text.begin(), text.end(), L'/', L'\\');
    std::wstring root;
    std::wstring_view rest;
    std::wstring absolute;
    if (!split_root(text, root, rest)) {
        if (starts_with_drive(text)) {
            const wchar_t drive[3] = {text[0], L':', L'\0'};
            absolute = full_path_of(drive) + L'\\' + text.substr(2);
        } else if (!text.empty() && text[0] == L'\\') {
            absolute = full_path_of(L"\\") + text.substr(1);
        } else {
            absolute = full_path_of(L".") + L'\\' + text;
        }
        // No current folder to be had: the system can make nothing more of it either.
        if (!split_root(absolute, root, rest)) return text;
    }
    std::vector<std::wstring_view> names;
    for (std::size_t start = 0; start < rest.size();) {
        const std::wstring_view name = component_at(rest, start);
        if (name.empty() || name == L".") continue;
        if (name == L"..") {
            if (!names.empty()) names.pop_back();  // the root is its own parent
            continue;
        }
        names.push_back(name);
    }
    std::wstring extended = std::move(root);
    if (names.empty()) extended += L'\\';
    for (const std::wstring_view name : names) {
        extended += L'\\';
        extended += name;
    }
    return extended;
}

std::wstring extended_entry(const std::wstring& folder, std::wstring_view name) {
    std::wstring entry = folder;
    if (!entry.ends_with(L'\\')) entry += L'\\';  // only a root ends in one
    entry += name;
    return entry;
}

namespace {

// Device names are ASCII, and so is the case they ignore.
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](wchar_t x, wchar_t y) { return upper(x) == upper(y); });
}

// True when the system would read the name `name` in a plain path as written: no trailing
// dot or space, no device name before its extension.
bool plain_form_keeps(std::wstring_view name) {
    if (name.ends_with(L'.') || name.ends_with(L' ')) return false;
    std::wstring_view base = name.substr(0, std::min(name.find(L'.'), name.size()));
    while (base.ends_with(L' ')) base.remove_suffix(1);
    static constexpr std::array<std::wstring_view, 4> DEVICES = {L"CON", L"PRN", L"AUX", L"NUL"};
    if (std::any_of(DEVICES.begin(), DEVICES.end(),
                    [&](std::wstring_view device) { return equal_ignoring_case(base, device); }))
        return false;
    const bool numbered = base.size() == 4 && base[3] >= L'1' && base[3] <= L'9';
    return !(numbered && (equal_ignoring_case(base.substr(0, 3), L"COM") ||
                          equal_ignoring_case(base.substr(0, 3), L"LPT")));
}

}  // namespace

std::wstring shell_path(const std::filesystem::path& path) {
    const std::wstring extended = extended_path(path);
    std::wstring plain;
    std::size_t names_start = 0;
    if (extended.starts_with(VERBATIM_UNC)) {
        plain = L"\\\\" + extended.substr(VERBATIM_UNC.size());
        names_start = 2;
    } else if (extended.starts_with(VERBATIM) &&
               starts_with_drive(std::wstring_view(extended).substr(VERBATIM.size()))) {
        plain = extended.substr(VERBATIM.size());
    } else {
        return extended;  // a volume without a drive letter has no plain form
    }
    if (plain.size() >= MAX_PATH) return extended;
    for (std::size_t start = names_start; start < plain.size();) {
        if (!plain_form_keeps(component_at(plain, start))) return extended;
    }
    return plain;
}

}  // namespace quelvar::platform
