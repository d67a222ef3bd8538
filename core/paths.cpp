#include "core/paths.hpp"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/text.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace quelvar {
namespace {

#ifdef _WIN32
constexpr bool IGNORE_CASE = true;
#else
constexpr bool IGNORE_CASE = false;
#endif

std::string comparable_text(const fs::path& path) {
    return IGNORE_CASE ? to_lower(path_text(path)) : path_text(path);
}

std::string home_folder(std::string_view user) {
#ifdef _WIN32
    if (!user.empty()) return {};
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
    return {};
#else
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
        return {};
    }
    const std::string name(user);
    if (const passwd* entry = getpwnam(name.c_str()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
#endif
}

// Link expansions one resolution follows before it takes the rest as a loop.
constexpr int MAX_LINKS = 40;

// A path's components taken in order, as the system takes them when it opens the path:
// each link is replaced by its target before a following ".." applies. After a name that
// does not exist the names are kept as written, until ".." takes them off again.
class Resolution {
public:
    /// Prepares the resolution of a path that is absolute (or has no working folder).
    explicit Resolution(const fs::path& absolute) : resolved_(absolute.root_path()) {
        for (const fs::path& name : absolute.relative_path()) steps_.push_back({name, true});
    }

    /// The resolved path.
    fs::path run() && {
        while (!steps_.empty()) {
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            if (step.written) {
                before_written_ = resolved_;
                kept_before_written_ = kept_;
                written_name_ = step.name;
            }
            take(step.name);
        }
        return std::move(resolved_);
    }

private:
    struct Step {
        fs::path name;
        bool written;  // by the caller, not read from a link
    };

    void take(const fs::path& name) {
        if (name.empty() || name == ".") return;  // empty: after a trailing separator
        if (name == "..") {
            // The root is its own parent.
            resolved_ = resolved_.parent_path();
            if (kept_ > 0) --kept_;
            return;
        }
        fs::path next = resolved_ / name;
        if (kept_ == 0 && links_left_ >= 0) {
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(next, ec);
            // Missing, or not to be tested (a file taken as a folder, no permission).
            if (ec || !fs::exists(status)) kept_ = 1;
            if (!ec && fs::is_symlink(status) && follow(next)) return;
        } else if (kept_ > 0) {
            ++kept_;
        }
        resolved_ = std::move(next);
    }

    // Queues the target of the link `link` in its place; false when it cannot be read.
    bool follow(const fs::path& link) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(link, ec);
        if (ec) return false;
        if (--links_left_ < 0) {
            // A loop: no more links; from the written name that led into it, all is kept
            // as written.
            resolved_ = before_written_;
            kept_ = kept_before_written_;
            std::erase_if(steps_, [](const Step& step) { return !step.written; });
            steps_.push_front({written_name_, false});
            return true;
        }
        if (target.has_root_directory() || target.has_root_name()) {
            // The root of an absolute target; a target without a drive keeps the current one.
            resolved_ = target.has_root_name() ? target.root_name() : resolved_.root_name();
            resolved_ += target.root_directory();
        }
        auto at = steps_.begin();
        for (const fs::path& name : target.relative_path())
            at = std::next(steps_.insert(at, {name, false}));
        return true;
    }

    std::deque<Step> steps_;
    fs::path resolved_;
    std::size_t kept_ = 0;  // names at the end of `resolved_` kept as written
    int links_left_ = MAX_LINKS;
    // The state before the latest written name, to go back to when links loop.
    fs::path before_written_;
    std::size_t kept_before_written_ = 0;
    fs::path written_name_;
};

}  // namespace

fs::path to_path(std::string_view text) {
#ifdef _WIN32
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
    return fs::path(std::string(text));
#endif
}

std::string path_text(const fs::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.native();
#endif
}

fs::path expand_home(std::string_view text) {
    if (text.empty() || text.front() != '~') return to_path(text);
    std::size_t end = 1;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    const std::string home = home_folder(text.substr(1, end - 1));
    if (home.empty()) return to_path(text);
    return to_path(home + std::string(text.substr(end)));
}

fs::path resolve_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec);
    if (ec) absolute = path;
    return Resolution(absolute).run();
}

fs::path resolve_user_path(std::string_view text) {
    return resolve_path(expand_home(text));
}

bool same_path(const fs::path& a, const fs::path& b) {
    return comparable_text(a) == comparable_text(b);
}

bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
    const std::string in = comparable_text(inner);
    const std::string out = comparable_text(outer);
    if (in.size() < out.size() || in.compare(0, out.size(), out) != 0) return false;
    if (in.size() == out.size()) return true;
    return (!out.empty() && is_path_separator(out.back())) || is_path_separator(in[out.size()]);
}

bool is_plain_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        return false;
    }
    const fs::path path = to_path(name);
    return !path.has_root_name() && !path.has_root_directory();
}

std::int64_t modification_time_ns(const fs::path& path) noexcept {
#ifdef _WIN32
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return 0;
    const auto system = std::chrono::clock_cast<std::chrono::system_clock>(time);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
#else
    return modification_time_ns(path.native());
#endif
}

std::int64_t modification_time_ns(const std::string& native_text) noexcept {
#ifdef _WIN32
    return modification_time_ns(to_path(native_text));
#else
    struct stat info {};
    if (::stat(native_text.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
}

}  // namespace quelvar
