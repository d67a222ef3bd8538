/*
 * Does the tree operations with the standard library alone, since POSIX paths need no other form.
 * make_folders and write_file throw on failure, make_symlink and list_folder report an error code,
 * and read_file answers with empty text.
 */
#include <fstream>

#include "tests/support/temp_tree.hpp"
#include "tests/support/tree_files.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

fs::path extended_form(const fs::path& path) {
    return path;
}

void make_folders(const fs::path& path) {
    fs::create_directories(path);
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream failed as well, so this one test covers opening and writing.
    if (!out) {
        throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
    }
}

std::error_code make_symlink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    return error;
}

std::vector<ListedEntry> list_folder(const fs::path& folder, std::error_code& error) {
    std::vector<ListedEntry> listed;
    // A folder that cannot be opened gives no entries; an error on the way ends the loop and
    // returns those found so far, with `error` set.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code unknown;  // an entry gone meanwhile counts as a file
        // is_directory follows links, so a link to a folder has to be ruled out separately.
        const bool is_folder = it->is_directory(unknown) && !it->is_symlink(unknown);
        listed.push_back({text_of(it->path().filename()), is_folder});
    }
    return listed;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that could not be opened has nothing to iterate over and reads as "", the same as an
    // empty one.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quelvar::testing
