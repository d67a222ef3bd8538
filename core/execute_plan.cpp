#include <cstdint>
#include <cstdio>
#include <system_error>

#include "core/file_copy.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/plan_paths.hpp"
#include "core/text.hpp"

#ifdef __linux__
#include <fcntl.h>
#endif

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Deletes the staging folder on every way out of the staged copy.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
    ~StagingFolder() { remove(path_); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    static void remove(const fs::path& path) noexcept {
        std::error_code ec;
        fs::remove_all(path, ec);
    }

private:
    fs::path path_;
};

// Moves `from` to `to` unless an entry named `to` exists by then; false when one does.
bool move_unless_taken(const fs::path& from, const fs::path& to) {
    std::error_code ec;
#ifdef __linux__
    // The existence test and the move are two steps; asking the kernel not to replace
    // keeps a file that another program put there in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int error = errno;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS && error != EXDEV) {
        throw fs::filesystem_error("cannot move file", from, to, std::error_code(error, std::generic_category()));
    }
    if (error == EXDEV) {
        ec = std::make_error_code(std::errc::cross_device_link);
    } else {
        fs::rename(from, to, ec);  // a file system without the no-replace move
    }
#else
    fs::rename(from, to, ec);
#endif
    if (ec == std::errc::cross_device_link) {
        copy_file_with_metadata(from, to);
        fs::remove(from);
    } else if (ec) {
        throw fs::filesystem_error("cannot move file", from, to, ec);
    }
    return true;
}

// Moves a staged file to `final`, numbering its name while an entry of that name exists;
// returns where it went.
fs::path commit(const fs::path& staged, const fs::path& final) {
    if (!entry_exists(final) && move_unless_taken(staged, final)) return final;
    const fs::path folder = final.parent_path();
    const std::string name = path_text(final.filename());
    const NameParts parts = split_name(name);
    for (std::uint64_t k = 1;; ++k) {
        fs::path numbered =
            folder / to_path(std::string(parts.stem) + "_" + std::to_string(k) + std::string(parts.suffix));
        if (!entry_exists(numbered) && move_unless_taken(staged, numbered)) return numbered;
    }
}

}  // namespace

std::vector<std::string> IncrementalCore::execute_plan(const CopyPlan& plan,
                                                       const StopPredicate& should_stop,
                                                       const ProgressCallback& on_progress) {
    // Refused before anything is touched: the staging folder is deleted whole, and no copy
    // may land outside the folders of this run.
    check_plan_paths(plan);
    const fs::path output = to_path(plan.output_dir);
    const fs::path staging = to_path(plan.staging_dir);

    StagingFolder::remove(staging);  // left by an interrupted run with the same id
    fs::create_directories(staging);
    const StagingFolder staging_folder(staging);

    const std::size_t total = plan.items.size();
    for (std::size_t i = 0; i < total; ++i) {
        if (should_stop && should_stop()) throw CancelledError();
        const fs::path dst = to_path(plan.items[i].dst);
        fs::create_directories(dst.parent_path());
        copy_file_with_metadata(to_path(plan.items[i].src), dst);
        if (on_progress) on_progress(i + 1, total);
    }

    std::vector<std::string> final_paths;
    final_paths.reserve(total);
    for (const CopyPlanItem& item : plan.items) {
        const fs::path final = output / relative_destination(plan, item);
        fs::create_directories(final.parent_path());
        final_paths.push_back(path_text(commit(to_path(item.dst), final)));
    }
    return final_paths;
}

}  // namespace quelvar
