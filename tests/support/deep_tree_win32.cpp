#include <fstream>
#include <system_error>

#include "tests/support/deep_tree.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

// The "\\?\" form of an absolute path, which the system takes past 260 characters.
fs::path long_form(const fs::path& path) {
    const std::wstring native = fs::absolute(path).make_preferred().native();
    if (native.starts_with(L"\\\\?\\")) return native;
    if (native.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + native.substr(2);
    return L"\\\\?\\" + native;
}

}  // namespace

void make_chain(const fs::path& base, std::string_view name, std::size_t levels,
                const std::vector<std::string>& files) {
    fs::path deepest = long_form(base);
    for (std::size_t level = 0; level < levels; ++level) deepest /= path_of(name);
    fs::create_directories(deepest);
    for (const std::string& file : files) {
        std::ofstream created(deepest / path_of(file), std::ios::binary);
        if (!created) {
            throw std::system_error(std::make_error_code(std::errc::io_error), "create " + file);
        }
    }
}

void remove_tree(const fs::path& path) noexcept {
    std::error_code ignored;
    const fs::path whole = long_form(path);
    // Read-only entries refuse deletion on Windows: make everything writable first.
    for (auto it = fs::recursive_directory_iterator(whole, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_symlink()) continue;  // its target may lie outside the tree
        std::error_code not_this_one;
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, not_this_one);
    }
    fs::remove_all(whole, ignored);
}

}  // namespace quelvar::testing
