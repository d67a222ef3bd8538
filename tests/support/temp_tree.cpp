/*
 * Maps UTF-8 names from a test to paths below one temporary root, and fills, lists and reads the
 * tree there. TempTree's only state is the root, which the platform's constructor sets and the
 * destructor removes with all its content. The folder functions beside it work on any path and go
 * through list_folder, so names come back as UTF-8 on every platform.
 */
#include "tests/support/temp_tree.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "tests/support/deep_tree.hpp"
#include "tests/support/tree_files.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

TempTree::~TempTree() {
    // Also opens up folders a test locked, and copes with trees deeper than a path can name.
    remove_tree(root_);
}

fs::path TempTree::path(std::string_view rel) const {
    // Makes the separators the platform's own, so that on Windows "a/b" compares equal as text to
    // a path the system gives back.
    return (root_ / path_of(rel)).make_preferred();
}

std::string TempTree::text(std::string_view rel) const {
    return text_of(path(rel));
}

fs::path TempTree::file(std::string_view rel, std::string_view content) const {
    const fs::path p = path(rel);
    make_folders(p.parent_path());
    write_file(p, content);
    return p;
}

fs::path TempTree::dir(std::string_view rel) const {
    const fs::path p = path(rel);
    make_folders(p);
    return p;
}

// The target is not joined to the root: a relative one stays relative to the folder that holds the
// link.
fs::path TempTree::symlink(std::string_view target, std::string_view rel) const {
    const fs::path p = path(rel);
    make_folders(p.parent_path());
    if (const std::error_code error = make_symlink(path_of(target), p)) {
        throw fs::filesystem_error("cannot create symbolic link", path_of(target), p, error);
    }
    return p;
}

fs::path path_of(std::string_view utf8) {
    // A char8_t string is what makes the library read the bytes as UTF-8; plain char would mean
    // the native narrow encoding, a code page on Windows.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string text_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

// The listing of `folder`; throws std::filesystem::filesystem_error when there is none.
std::vector<ListedEntry> listing_of(const fs::path& folder) {
    std::error_code error;
    std::vector<ListedEntry> listed = list_folder(folder, error);
    // Unlike add_tree, a folder that cannot be listed stops the caller here, so a wrong path is
    // not taken for an empty folder.
    if (error) throw fs::filesystem_error("cannot list folder", folder, error);
    return listed;
}

// Adds what lies below `folder` to `found`, each name led by `prefix`. The error is dropped on
// purpose: a locked subfolder "a" still appears as "a/", just with nothing below it.
void add_tree(const fs::path& folder, const std::string& prefix, std::set<std::string>& found) {
    std::error_code error;
    for (const ListedEntry& entry : list_folder(folder, error)) {
        found.insert(prefix + entry.name + (entry.is_folder ? "/" : ""));
        if (entry.is_folder)
            add_tree(folder / path_of(entry.name), prefix + entry.name + "/", found);
    }
}

void append_walk_order(const fs::path& dir, const std::string& prefix,
                       std::vector<std::string>& out) {
    // Subfolders wait here until the folder's files are all out. A listing of "b" (a folder
    // holding "x"), "a", "c" gives "a", "c", "b/x".
    std::vector<std::string> subdirs;
    for (const ListedEntry& entry : listing_of(dir)) {
        if (entry.is_folder) {
            subdirs.push_back(entry.name);
        } else {
            out.push_back(prefix + entry.name);
        }
    }
    for (const auto& name : subdirs)
        append_walk_order(dir / path_of(name), prefix + name + "/", out);
}

}  // namespace

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (ListedEntry& entry : listing_of(folder)) names.push_back(std::move(entry.name));
    // Sorted by the bytes of the UTF-8 text, so upper case ASCII comes before lower case: "B"
    // before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> tree_listing(const fs::path& folder) {
    std::set<std::string> found;
    add_tree(folder, "", found);
    return found;
}

std::vector<std::string> expected_walk_order(const fs::path& root) {
    std::vector<std::string> order;
    append_walk_order(root, "", order);
    return order;
}

std::string read_file(const std::string& utf8_path) {
    return read_file(path_of(utf8_path));
}

// Without this overload a string literal would convert equally well to std::string and to a path,
// and the call would be ambiguous.
std::string read_file(const char* utf8_path) {
    return read_file(path_of(utf8_path));
}

}  // namespace quelvar::testing
