#include "core/paths.hpp"

#include <deque>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/name_key.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

std::string comparable_text(const fs::path& path) {
    return entry_key(path_text(path));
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
            // Not to be tested (a file taken as a folder, no permission): as missing.
            std::error_code untested;
            const platform::EntryType type = platform::entry_type(next, untested);
            if (type == platform::EntryType::missing) kept_ = 1;
            if (type == platform::EntryType::link && follow(next)) return;
        } else if (kept_ > 0) {
            ++kept_;
        }
        resolved_ = std::move(next);
    }

    // Queues the target of the link `link` in its place; false when it cannot be read.
    bool follow(const fs::path& link) {
        const std::optional<fs::path> found = platform::link_target(link);
        if (!found) return false;
        const fs::path& target = *found;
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
    return platform::path_from_text(text);
}

std::string path_text(const fs::path& path) {
    return platform::text_of_path(path);
}

fs::path expand_home(std::string_view text) {
    if (text.empty() || text.front() != '~') return to_path(text);
    std::size_t end = 1;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    const std::string home = platform::home_folder(text.substr(1, end - 1));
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

bool entry_exists(const fs::path& path) {
    return platform::entry_type(path) != platform::EntryType::missing;
}

bool entry_exists(const std::string& native_text) {
    // Flat plans test a name per item; the platform spares building a path value each time.
    return platform::entry_exists(native_text);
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

bool is_plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (is_path_separator(c)) return false;
    }
    return !platform::is_rooted_name(name);
}

bool is_plain_folder_name(std::string_view name) {
    return name.find('\\') == std::string_view::npos && is_plain_component(name);
}

std::int64_t modification_time_ns(const fs::path& path) noexcept {
    return platform::modification_time_ns(path);
}

std::int64_t modification_time_ns(const std::string& native_text) noexcept {
    return platform::modification_time_ns(native_text);
}

}  // namespace quelvar
