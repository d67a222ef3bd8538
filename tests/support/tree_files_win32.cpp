/*
 * Makes, reads and lists tree entries with the wide Win32 calls, each given the path that
 * extended_text builds. make_folders and write_file throw through fail, make_symlink and
 * list_folder report an error code, and read_file answers with empty text when the file cannot be
 * opened. Names leave as UTF-8 through text_of.
 */
#include <windows.h>

#include "tests/support/temp_tree.hpp"
#include "tests/support/tree_files.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

// Not in every mingw-w64 header: links without administrator rights, in developer mode.
constexpr DWORD UNPRIVILEGED_LINK = 0x2;

// Reports the thread's last error, so it names the most recent call that set one.
[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw fs::filesystem_error(
        what, path, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

// The library's absolute() asks the system, which drops a name's trailing dots and spaces:
// a test's paths are made absolute and normal by their text alone.
std::wstring extended_text(const fs::path& path) {
    // A path already in extended form passes unchanged, so applying the function twice does no
    // harm.
    if (path.native().starts_with(L"\\\\?\\")) return path.native();
    const fs::path whole = path.is_absolute() ? path : fs::current_path() / path;
    // After the "\\?\" prefix the system no longer interprets "/", "." or "..", so they have to be
    // resolved before it is added.
    std::wstring native = whole.lexically_normal().make_preferred().native();
    // "C:\a\" loses its last backslash, but "C:\", three characters long, keeps it: without it the
    // text would no longer name the root folder.
    if (native.size() > 3 && native.ends_with(L'\\')) native.pop_back();
    // A network path has a form of its own: "\\server\share" becomes "\\?\UNC\server\share".
    if (native.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + native.substr(2);
    return L"\\\\?\\" + native;
}

}  // namespace

fs::path extended_form(const fs::path& path) {
    return extended_text(path);
}

void make_folders(const fs::path& path) {
    if (::CreateDirectoryW(extended_text(path).c_str(), nullptr)) return;
    // Goes up only when a parent is missing, then tries this folder again. For "C:\a\b" with no
    // "a", the call for "C:\a" runs first. A bare root has no relative part, which ends the
    // recursion.
    if (::GetLastError() == ERROR_PATH_NOT_FOUND && path.has_relative_path()) {
        make_folders(path.parent_path());
        if (::CreateDirectoryW(extended_text(path).c_str(), nullptr)) return;
    }
    // CreateDirectoryW also fails when the folder is already there. That counts as success, while
    // a file of the same name does not.
    const DWORD attributes = ::GetFileAttributesW(extended_text(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        fail("cannot create folder", path);
    }
}

void write_file(const fs::path& path, std::string_view content) {
    // CREATE_ALWAYS empties a file that exists, so no old content is left behind a shorter new
    // one.
    HANDLE file = ::CreateFileW(extended_text(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot create file", path);
    DWORD written = 0;
    // A write that reports success but took fewer bytes than `content` holds still counts as
    // failed.
    const bool whole =
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size();
    ::CloseHandle(file);
    if (!whole) fail("cannot write file", path);
}

std::error_code make_symlink(const fs::path& target, const fs::path& link) {
    // The system resolves a relative target from the link's folder, and takes "\" alone.
    const fs::path stored = fs::path(target).make_preferred();
    // Used only to look the target up; the link itself stores the text in `stored`, so a relative
    // target stays relative.
    const fs::path resolved = stored.is_absolute() ? stored : link.parent_path() / stored;
    const DWORD target_attributes = ::GetFileAttributesW(extended_text(resolved).c_str());
    DWORD flags = UNPRIVILEGED_LINK;
    // Windows fixes at creation whether a link is a file's or a folder's. A target that does not
    // exist gets a file link, so a folder has to be made before the links to it.
    if (target_attributes != INVALID_FILE_ATTRIBUTES &&
        (target_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (!::CreateSymbolicLinkW(extended_text(link).c_str(), stored.c_str(), flags)) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    // Wine answers success and makes nothing.
    const DWORD made = ::GetFileAttributesW(extended_text(link).c_str());
    // A real link carries the reparse point attribute, and the attributes are those of the link
    // itself, so one with a missing target passes too.
    if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return std::make_error_code(std::errc::function_not_supported);
    }
    return {};
}

std::vector<ListedEntry> list_folder(const fs::path& folder, std::error_code& error) {
    std::vector<ListedEntry> listed;
    WIN32_FIND_DATAW entry{};
    // The search already returns the first entry, which is why the loop below handles an entry
    // before it asks for the next.
    HANDLE search = ::FindFirstFileW((extended_text(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        error = {static_cast<int>(::GetLastError()), std::system_category()};
        return listed;
    }
    error.clear();
    do {
        const std::wstring_view name = entry.cFileName;
        // In a do-while loop `continue` goes on to the condition, so FindNextFileW still moves to
        // the next entry.
        if (name == L"." || name == L"..") continue;
        const DWORD attributes = entry.dwFileAttributes;
        // A link to a folder has both the directory and the reparse point attribute; it is listed
        // as no folder, so a walk does not follow it.
        listed.push_back(
            {text_of(fs::path(name)), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0});
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return listed;
}

std::string read_file(const fs::path& path) {
    HANDLE file = ::CreateFileW(extended_text(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file, or one that another program holds unshared, reads as "" just as an empty one
    // does.
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so both the result and the count are
    // tested.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        content.append(buffer, got);
    }
    ::CloseHandle(file);
    return content;
}

}  // namespace quelvar::testing
