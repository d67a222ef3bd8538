#include "tests/support/temp_tree.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/deep_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

TempTree::~TempTree() {
    // Also opens up folders a test locked, and copes with trees deeper than a path can name.
    remove_tree(root_);
}

fs::path TempTree::path(std::string_view rel) const {
    return (root_ / path_of(rel)).make_preferred();
}

std::string TempTree::text(std::string_view rel) const {
    return text_of(path(rel));
}

fs::path TempTree::file(std::string_view rel, std::string_view content) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + text_of(p));
    return p;
}

fs::path TempTree::dir(std::string_view rel) const {
    const fs::path p = path(rel);
    fs::create_directories(p);
    return p;
}

fs::path TempTree::symlink(std::string_view target, std::string_view rel) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    fs::create_symlink(path_of(target), p);
    return p;
}

fs::path path_of(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string text_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(text_of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> tree_listing(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const bool is_folder = it->is_directory() && !it->is_symlink();
        const std::u8string rel = it->path().lexically_relative(folder).generic_u8string();
        found.insert(std::string(rel.begin(), rel.end()) + (is_folder ? "/" : ""));
    }
    return found;
}

namespace {

void append_walk_order(const fs::path& dir, const std::string& prefix,
                       std::vector<std::string>& out) {
    std::vector<std::string> subdirs;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = text_of(entry.path().filename());
        if (entry.is_directory() && !entry.is_symlink()) {
            subdirs.push_back(name);
        } else {
            out.push_back(prefix + name);
        }
    }
    for (const auto& name : subdirs) append_walk_order(dir / name, prefix + name + "/", out);
}

}  // namespace

std::vector<std::string> expected_walk_order(const fs::path& root) {
    std::vector<std::string> order;
    append_walk_order(root, "", order);
    return order;
}

std::string read_file(const std::string& utf8_path) {
    return read_file(path_of(utf8_path));
}

std::string read_file(const char* utf8_path) {
    return read_file(path_of(utf8_path));
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace quelvar::testing
