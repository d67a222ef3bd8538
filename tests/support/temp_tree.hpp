#pragma once
// A real temporary folder that a test fills with just the tree it needs.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view rel) const;
    std::string text(std::string_view rel) const;

    /// Creates a file (and its missing parent folders) holding `content`.
    std::filesystem::path file(std::string_view rel, std::string_view content = {}) const;
    std::filesystem::path dir(std::string_view rel) const;
    std::filesystem::path symlink(std::string_view target, std::string_view rel) const;
    /// Sets the modification (and access) time, in seconds plus nanoseconds since the epoch.
    void set_mtime(std::string_view rel, std::int64_t seconds, long nanoseconds = 0) const;

private:
    std::filesystem::path root_;
};

/// The names in `folder`, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

/// Every entry below `folder`, "/"-separated, folders marked with a trailing "/"; empty
/// when `folder` cannot be listed.
std::set<std::string> tree_listing(const std::filesystem::path& folder);

/// The relative paths a walk of `root` must deliver, in its order, found with plain
/// listings: a directory's files (links of any kind too) in listing order, then each real
/// subdirectory's whole subtree in listing order.
std::vector<std::string> expected_walk_order(const std::filesystem::path& root);

/// Reads a whole file; a path given as text is UTF-8 (as the Core's path texts are), which
/// the library would otherwise read in the Windows code page.
std::string read_file(const std::filesystem::path& path);
std::string read_file(const std::string& utf8_path);
std::string read_file(const char* utf8_path);

/// The path named by a UTF-8 text, and the UTF-8 text of a path, on every platform (on
/// POSIX the bytes pass unchanged either way).
std::filesystem::path path_of(std::string_view utf8);
std::string text_of(const std::filesystem::path& path);

}  // namespace quelvar::testing
