#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/deep_tree.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/tree_files.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

// The extended form takes any depth up to the system's 32,767 characters.
void make_chain(const fs::path& base, std::string_view name, std::size_t levels,
                const std::vector<std::string>& files) {
    fs::path deepest = base;
    for (std::size_t level = 0; level < levels; ++level) deepest /= path_of(name);
    make_folders(deepest);
    for (const std::string& file : files) write_file(deepest / path_of(file), "");
}

// Depth first with the folders on the way in a list: a tree may be deeper than the stack
// would like. Read-only entries refuse deletion on Windows, so each loses the flag first; a
// link (to a folder or not) goes alone, its target is left.
void remove_tree(const fs::path& path) noexcept {
    try {
        const std::wstring extended_top = extended_form(path).native();
        const DWORD top_attributes = ::GetFileAttributesW(extended_top.c_str());
        if (top_attributes == INVALID_FILE_ATTRIBUTES) return;
        const auto remove_one = [](const std::wstring& extended, DWORD attributes) {
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                ::SetFileAttributesW(extended.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ::RemoveDirectoryW(extended.c_str());
            } else {
                ::DeleteFileW(extended.c_str());
            }
        };
        const auto is_folder = [](DWORD attributes) {
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        };
        struct Pending {
            std::wstring extended;
            DWORD attributes;
            bool emptied = false;
        };
        std::vector<Pending> pending{{extended_top, top_attributes, !is_folder(top_attributes)}};
        while (!pending.empty()) {
            Pending& folder = pending.back();
            if (folder.emptied) {
                remove_one(folder.extended, folder.attributes);
                pending.pop_back();
                continue;
            }
            folder.emptied = true;
            const std::wstring extended_folder = folder.extended;
            std::vector<std::pair<std::wstring, DWORD>> found;
            WIN32_FIND_DATAW entry{};
            HANDLE search = ::FindFirstFileW((extended_folder + L"\\*").c_str(), &entry);
            if (search == INVALID_HANDLE_VALUE) continue;
            do {
                const std::wstring_view name = entry.cFileName;
                if (name != L"." && name != L"..") {
                    found.emplace_back(extended_folder + L'\\' + entry.cFileName,
                                       entry.dwFileAttributes);
                }
            } while (::FindNextFileW(search, &entry));
            ::FindClose(search);
            for (auto& [child, attributes] : found) {
                if (is_folder(attributes)) {
                    pending.push_back({std::move(child), attributes});
                } else {
                    remove_one(child, attributes);
                }
            }
        }
    } catch (...) {  // no memory for a path: what is left stays
    }
}

}  // namespace quelvar::testing
