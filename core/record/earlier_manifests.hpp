#pragma once
// Reading back the manifests that earlier runs left in an output folder: which source file
// each of them copied, and where to.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/diff.hpp"
#include "core/text_arena.hpp"

namespace quelvar {

/// One row of an earlier manifest that names a candidate of this run.
struct RecordedCopy {
    std::uint32_t candidate = 0;  ///< the candidate's index
    std::string_view dest_path;   ///< where the earlier run put its copy, as the row says
};

/// What the earlier manifests say about the candidates of one run.
struct RecordedCopies {
    /// The rows that name a candidate, in the order read: manifest by manifest as given,
    /// each manifest's rows in file order.
    std::vector<RecordedCopy> copies;
    /// Manifests that could not be read whole: not opened, without a "source_path" and a
    /// "dest_path" column, or with rows that are cut short, badly quoted, of another
    /// number of fields or not UTF-8.
    std::uint64_t unreadable_manifests = 0;
    /// The texts the copies' paths point into.
    TextArena texts;
};

/// The manifests of the runs recorded in `output_dir` (resolved): each run record's copy in
/// ".inc_state/runs/run_*", then every "增量清单_*.csv" of the folder itself whose run has
/// no such copy, each group ordered by name; none of a run whose staging folder or journal is
/// still there. None when the folder does not exist; never throws for what it cannot list.
std::vector<std::filesystem::path> earlier_manifests(const std::filesystem::path& output_dir);

/// Reads `manifests` and keeps the rows whose "source_path" is the `source_path` of one of
/// `candidates` (letter case ignored where the platform's paths ignore it). A row that cannot
/// be read, or that stands for a name written with replacement characters, is passed over;
/// so is a file that cannot be read. Throws only when memory runs out.
RecordedCopies read_recorded_copies(const std::vector<std::filesystem::path>& manifests,
                                    const std::vector<Candidate>& candidates);

}  // namespace quelvar
