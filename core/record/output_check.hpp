#pragma once
// A check of an output folder long after its runs: every copy that a verified run's checksum
// file lists is read again and its hash compared.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/content/content_hash.hpp"
#include "core/options.hpp"

namespace quelvar {

/// What became of one listed copy.
enum class CopyState {
    intact,      ///< its bytes hash as they did when it was copied
    changed,     ///< they do not
    missing,     ///< nothing is at its path
    unreadable,  ///< something is there but cannot be read
};

/// A copy that is not intact.
struct CheckedCopy {
    std::string path;  ///< as the checksum file lists it: relative, "/"-separated
    CopyState state = CopyState::changed;
};

/// One run's checksum file, checked.
struct RunCheck {
    std::string run_id;
    std::filesystem::path checksum_path;
    std::uint64_t intact = 0;
    std::uint64_t changed = 0;
    std::uint64_t missing = 0;
    std::uint64_t unreadable = 0;
    /// Lines that are no checksum line (the file was cut short or edited).
    std::uint64_t malformed_lines = 0;
    std::vector<CheckedCopy> bad;  ///< every copy not intact, in the file's order

    bool all_intact() const noexcept {
        return changed == 0 && missing == 0 && unreadable == 0 && malformed_lines == 0;
    }
};

/// What a check of an output folder found, run by run in the order of their ids.
struct OutputCheck {
    std::vector<RunCheck> runs;

    /// True when every copy of every run is intact (and there was a run to check).
    bool all_intact() const noexcept;
};

/// What a caller adds to `check_output`; every hook may be left empty.
struct CheckSteps {
    /// Asked before each file and within large ones (at least once per 32 MiB).
    StopPredicate should_stop;
    /// Files read at once.
    unsigned jobs = 4;
    /// Told, before the first file is read, how many copies of how many bytes are read.
    std::function<void(std::uint64_t files, std::uint64_t bytes)> starts;
    /// Told on the reading threads of the bytes of each block read.
    ByteProgress on_bytes;
};

/// The checksum files ("增量清单_*.xxh128") of the finished runs in the output folder
/// `output_dir`, by name: none of a run whose staging folder or journal is still there. None
/// when the folder cannot be listed.
std::vector<std::filesystem::path> checksum_files(const std::filesystem::path& output_dir);

/// Reads every copy that the checksum files of `output_dir` list and compares its hash with
/// the listed one. Throws CancelledError on a stop and FileError when a checksum file cannot
/// be read; a copy that cannot be read is counted, not thrown.
OutputCheck check_output(const std::filesystem::path& output_dir, const CheckSteps& steps);

}  // namespace quelvar
