#include "tests/support/temp_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/deep_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

TempTree::TempTree() {
    std::string pattern = (fs::temp_directory_path() / "quelvar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = pattern;
}

TempTree::~TempTree() {
    // Also opens up folders a test locked, and copes with trees deeper than a path can name.
    remove_tree(root_);
}

fs::path TempTree::path(std::string_view rel) const {
    return root_ / std::string(rel);
}

std::string TempTree::text(std::string_view rel) const {
    return path(rel).native();
}

fs::path TempTree::file(std::string_view rel, std::string_view content) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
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
    fs::create_symlink(std::string(target), p);
    return p;
}

void TempTree::set_mtime(std::string_view rel, std::int64_t seconds, long nanoseconds) const {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
    if (::utimensat(AT_FDCWD, path(rel).c_str(), times, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat " + std::string(rel));
    }
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> tree_listing(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const bool is_folder = it->is_directory() && !it->is_symlink();
        found.insert(it->path().lexically_relative(folder).generic_string() +
                     (is_folder ? "/" : ""));
    }
    return found;
}

namespace {

void append_walk_order(const fs::path& dir, const std::string& prefix,
                       std::vector<std::string>& out) {
    std::vector<std::string> subdirs;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void open_for_everyone(const fs::path& path) {
    std::error_code ec;
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add,
                        ec);
        if (p == p.parent_path()) break;
    }
}

std::string run_in_child(const std::function<bool()>& prepare,
                         const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        ::close(fds[0]);
        if (!prepare()) ::_exit(3);
        std::string out;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = std::string("<exception: ") + e.what() + ">";
        }
        const char* data = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], data, left);
            if (n <= 0) ::_exit(4);
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "<child failed: status " + std::to_string(status) + ">";
    }
    return out;
}

std::string run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    return run_in_child(
        [] {
            constexpr uid_t NOBODY = 65534;
            return ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
        },
        body);
}

}  // namespace quelvar::testing
