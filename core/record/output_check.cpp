/*
 * Re-hashes the copies that an output folder's checksum files list and compares each with its
 * recorded hash. `checksum_files` picks the files of finished runs, and `check_output` flattens
 * their lines into one list, so that copies of different runs share the same batches. That list is
 * worked through in two parallel passes, first file status and then hashing. The results land in
 * slots matched by index and are tallied into the runs on the calling thread afterwards, so no
 * tally needs a lock.
 */
#include "core/record/output_check.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/directory.hpp"
#include "core/platform/file.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/file_status.hpp"
#include "core/record/checksum_file.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// One listed copy, waiting to be read.
struct Listed {
    // Index into `OutputCheck::runs`; an index stays right when that vector grows, as a pointer
    // would not.
    std::size_t run = 0;
    ContentHash hash;
    std::string path;  // as listed
    fs::path file;     // where it is
    // Set by the status pass of `check_output`, which must come before `state_of`.
    bool exists = false;
};

// The second code covers a parent that is no longer a folder: for "a/b.txt" where "a" is now a
// file, the copy is just as gone.
bool is_missing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Turns a FileError into a state, so one unreadable copy does not end the check of the others.
CopyState state_of(const Listed& listed, const StopPredicate& should_stop,
                   const ByteProgress& on_bytes) {
    if (!listed.exists) return CopyState::missing;
    try {
        return hash_file(listed.file, should_stop, on_bytes) == listed.hash ? CopyState::intact
                                                                            : CopyState::changed;
    } catch (const FileError& error) {
        // Gone since it was looked at.
        return is_missing(error.code()) ? CopyState::missing : CopyState::unreadable;
    }
}

// Intact copies return early; the other states break out of the switch to be listed in `bad` as
// well.
void count(RunCheck& run, const Listed& listed, CopyState state) {
    switch (state) {
        case CopyState::intact:
            ++run.intact;
            return;
        case CopyState::changed:
            ++run.changed;
            break;
        case CopyState::missing:
            ++run.missing;
            break;
        case CopyState::unreadable:
            ++run.unreadable;
            break;
    }
    run.bad.push_back({listed.path, state});
}

}  // namespace

// `all_of` holds for an empty range, so without the first test a folder with no checksum files
// would pass as intact.
bool OutputCheck::all_intact() const noexcept {
    return !runs.empty() && std::all_of(runs.begin(), runs.end(),
                                        [](const RunCheck& run) { return run.all_intact(); });
}

std::vector<fs::path> checksum_files(const fs::path& output_dir) {
    std::vector<platform::NamedEntry> entries;
    try {
        entries = platform::list_folder(output_dir);
    } catch (const fs::filesystem_error&) {
        // An unlistable folder thus gives a check without runs, which `all_intact` answers with
        // false.
        return {};
    }
    // A run whose staging folder or journal is still there is copying now, or died and is
    // taken back by the next run: its copies are not the output folder's yet.
    std::set<std::string> unfinished;
    for (const platform::NamedEntry& entry : entries) {
        std::string name = entry.name;
        if (!name.starts_with(STAGING_PREFIX)) continue;
        // Staging folder and journal both reduce to the same run id, the text between prefix and
        // suffix.
        if (name.ends_with(JOURNAL_SUFFIX)) name.resize(name.size() - JOURNAL_SUFFIX.size());
        unfinished.insert(name.substr(STAGING_PREFIX.size()));
    }
    std::vector<std::string> names;
    for (const platform::NamedEntry& entry : entries) {
        const std::string& name = entry.name;
        if (entry.kind != platform::EntryKind::file || !name.starts_with(MANIFEST_PREFIX) ||
            !name.ends_with(CHECKSUM_EXTENSION)) {
            continue;
        }
        const std::string run_id =
            name.substr(MANIFEST_PREFIX.size(),
                        name.size() - MANIFEST_PREFIX.size() - CHECKSUM_EXTENSION.size());
        if (!unfinished.contains(run_id)) names.push_back(name);
    }
    // Fixes the order of the runs in the result, whatever order the folder was listed in.
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    files.reserve(names.size());
    for (const std::string& name : names) files.push_back(output_dir / to_path(name));
    return files;
}

OutputCheck check_output(const fs::path& output_dir, const CheckSteps& steps) {
    OutputCheck check;
    std::vector<Listed> listed;
    for (const fs::path& file : checksum_files(output_dir)) {
        RunCheck run;
        const std::string name = path_text(file.filename());
        // Cannot run out of range: `checksum_files` returned only names with this prefix and
        // extension.
        run.run_id = name.substr(MANIFEST_PREFIX.size(),
                                 name.size() - MANIFEST_PREFIX.size() - CHECKSUM_EXTENSION.size());
        run.checksum_path = file;
        // The run is appended only after its lines are read, so the current size is the place it
        // will take.
        const std::size_t index = check.runs.size();
        platform::read_lines(file, [&](std::string_view text) {
            if (text.empty()) return true;
            std::optional<ChecksumLine> line = parse_checksum_line(text);
            if (!line) {
                // A malformed line is counted and reading goes on; a blank one is skipped
                // uncounted.
                ++run.malformed_lines;
                return true;
            }
            Listed copy{index, line->hash, std::move(line->path), {}, false};
            // Built from `copy.path`, as `line->path` has just been moved from.
            copy.file = output_dir / to_path(copy.path);
            listed.push_back(std::move(copy));
            return true;
        });
        check.runs.push_back(std::move(run));
    }
    // Many small copies are looked at and read in batches: a handoff between threads per
    // file would cost more than reading it from the cache.
    constexpr std::size_t STATUSES_PER_BATCH = 64;
    const unsigned jobs = std::max(steps.jobs, 1U);
    std::vector<std::uint64_t> sizes(listed.size(), 0);
    // Each job writes only element `i` of vectors sized beforehand, so the threads share no
    // element.
    run_batches(batch_ends(listed.size(), STATUSES_PER_BATCH), jobs, {}, [&](std::size_t i) {
        const platform::FileStatus status = platform::full_file_status(path_text(listed[i].file));
        listed[i].exists = status.identified;
        sizes[i] = status.size;
    });
    std::uint64_t bytes = 0;
    for (const std::uint64_t size : sizes) bytes += size;
    const std::vector<std::size_t> ends =
        file_batch_ends(listed.size(), [&sizes](std::size_t i) { return sizes[i]; });
    // Called once, before any hashing, with totals that include the missing copies; with nothing
    // listed it gets 0 and 0.
    if (steps.starts) steps.starts(listed.size(), bytes);
    // The caller's predicate is asked by one thread at a time, also within large files.
    const SerialStop serial_stop(steps.should_stop);
    const StopPredicate& ask = serial_stop.predicate();
    std::vector<CopyState> states(listed.size(), CopyState::intact);
    run_batches(ends, jobs, ask,
                [&](std::size_t i) { states[i] = state_of(listed[i], ask, steps.on_bytes); });
    // Counted in the listed order, so that each run names its bad copies as its file lists them.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        count(check.runs[listed[i].run], listed[i], states[i]);
    }
    return check;
}

}  // namespace quelvar
