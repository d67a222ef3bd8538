#include "core/commit.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/file_copy.hpp"
#include "core/paths.hpp"
#include "core/plan_paths.hpp"
#include "core/text.hpp"

#ifdef __linux__
#include <fcntl.h>

#include <cstdio>
#endif

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Moves the file `from` to `to` unless an entry named `to` exists; false when one does.
bool move_file_unless_taken(const fs::path& from, const fs::path& to) {
#ifdef __linux__
    // One step where the kernel offers it: an existence test followed by a move would
    // replace a file that another program put there in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS && error != EXDEV) {
        throw fs::filesystem_error("cannot move file", from, to,
                                   std::error_code(error, std::generic_category()));
    }
#endif
    if (entry_exists(to)) return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        copy_file_with_metadata(from, to);
        fs::remove(from);
    } else if (ec) {
        throw fs::filesystem_error("cannot move file", from, to, ec);
    }
    return true;
}

// Moves the folder `from` to the free name `to` in one step; false on any failure, which
// leaves both as they were for the file-by-file way.
bool move_folder(const fs::path& from, const fs::path& to) noexcept {
#ifdef __linux__
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return false;
    fs::rename(from, to, ec);
    return !ec;
#endif
}

// Moves a staged file to `final`, numbering its name while an entry of that name exists;
// returns where it went.
fs::path commit_file(const fs::path& staged, const fs::path& final) {
    if (move_file_unless_taken(staged, final)) return final;
    const fs::path folder = final.parent_path();
    const std::string name = path_text(final.filename());
    const NameParts parts = split_name(name);
    for (std::uint64_t k = 1;; ++k) {
        fs::path numbered = folder / to_path(std::string(parts.stem) + "_" + std::to_string(k) +
                                             std::string(parts.suffix));
        if (move_file_unless_taken(staged, numbered)) return numbered;
    }
}

class Committer {
public:
    explicit Committer(const CopyPlan& plan)
        : plan_(plan), output_(to_path(plan.output_dir)), staging_(to_path(plan.staging_dir)) {
        find_unmovable_folders();
    }

    std::string commit(const CopyPlanItem& item) {
        const fs::path rel = relative_destination(plan_, item);
        const fs::path rel_folder = rel.parent_path();
        if (!rel_folder.empty() && (rel_folder == last_moved_ || inside_moved_folder(rel_folder))) {
            last_moved_ = rel_folder;
            return path_text(output_ / rel);
        }
        if (!rel_folder.empty() && rel_folder != last_made_ &&
            move_first_missing_folder(rel_folder)) {
            last_moved_ = rel_folder;
            return path_text(output_ / rel);
        }
        const fs::path final = output_ / rel;
        if (rel_folder != last_made_) {
            fs::create_directories(final.parent_path());
            last_made_ = rel_folder;
        }
        return path_text(commit_file(staging_ / rel, final));
    }

private:
    bool inside_moved_folder(const fs::path& rel_folder) const {
        if (moved_.empty()) return false;
        fs::path prefix;
        for (const fs::path& part : rel_folder) {
            prefix /= part;
            if (moved_.contains(path_text(prefix))) return true;
        }
        return false;
    }

    // Walks down `rel_folder` in the output folder; at the first level that does not exist
    // there, moves the staged folder of that level whole. Nothing of the output folder is
    // in a folder that did not exist, and no other item's file is in the staged one (see
    // find_unmovable_folders), so every file in it lands exactly at its own relative
    // destination, as the file-by-file way would place it.
    bool move_first_missing_folder(const fs::path& rel_folder) {
        fs::path prefix;
        for (const fs::path& part : rel_folder) {
            prefix /= part;
            const fs::path there = output_ / prefix;
            const fs::file_type type = fs::symlink_status(there).type();
            if (type == fs::file_type::not_found) {
                std::string key = path_text(prefix);
                if (unmovable_.contains(to_lower(key)) || !move_folder(staging_ / prefix, there)) {
                    return false;
                }
                moved_.insert(std::move(key));
                return true;
            }
            if (!fs::is_directory(there)) return false;  // the file-by-file way reports it
        }
        return false;
    }

    // A staged folder holds only the files of its own relative path, unless another
    // relative folder differs from it in letter case alone: on a file system that ignores
    // case both are one staged folder. Such folders are committed file by file.
    void find_unmovable_folders() {
        std::unordered_set<std::string> seen;
        std::unordered_map<std::string, std::string> spelling_of;  // lower-cased -> as planned
        fs::path previous;
        for (const CopyPlanItem& item : plan_.items) {
            const fs::path rel_folder = relative_destination(plan_, item).parent_path();
            if (rel_folder == previous) continue;
            previous = rel_folder;
            fs::path prefix;
            for (const fs::path& part : rel_folder) {
                prefix /= part;
                std::string text = path_text(prefix);
                if (!seen.insert(text).second) continue;
                std::string key = to_lower(text);
                const auto [it, is_new] = spelling_of.try_emplace(key, text);
                if (!is_new && it->second != text) unmovable_.insert(std::move(key));
            }
        }
    }

    const CopyPlan& plan_;
    const fs::path output_;
    const fs::path staging_;
    std::unordered_set<std::string> unmovable_;  // lower-cased relative folders
    std::unordered_set<std::string> moved_;      // relative folders moved whole
    fs::path last_moved_;                        // the last relative folder found moved
    fs::path last_made_;                         // the last relative folder created file by file
};

}  // namespace

std::vector<std::string> commit_staged_copies(const CopyPlan& plan) {
    Committer committer(plan);
    std::vector<std::string> final_paths;
    final_paths.reserve(plan.items.size());
    for (const CopyPlanItem& item : plan.items) final_paths.push_back(committer.commit(item));
    return final_paths;
}

}  // namespace quelvar
