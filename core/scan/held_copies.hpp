#pragma once
// Which candidates of a scan an output folder already holds a copy of, made by an earlier run
// into it, and the scan without them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diff.hpp"
#include "core/options.hpp"
#include "core/scan/diff_explanation.hpp"

namespace quelvar {

/// A candidate and the copy of it that the output folder holds.
struct HeldCopy {
    std::uint32_t candidate = 0;  ///< the candidate's index
    std::string path;             ///< the copy, as the manifest that lists it names it
};

/// The candidates an output folder holds a copy of; built once, then only read.
struct HeldCopies {
    /// In candidate order, at most one per candidate.
    std::vector<HeldCopy> copies;
    /// Earlier manifests that could not be read whole (see `RecordedCopies`).
    std::uint64_t unreadable_manifests = 0;
};

/// The candidates that the output folder `output_dir` (resolved) holds a copy of. A copy is
/// what a row of an earlier manifest of the folder (`earlier_manifests`) names as the
/// `dest_path` of the candidate's `source_path`, when that file still exists inside the
/// output folder (not in its records or staging folders), is a file and not a link, and has
/// the source's size and modification time: copies keep the time, so a source changed since
/// has another. Of several such rows the last one read counts. Never throws for what it
/// cannot read: such a candidate has no copy. Asks `should_stop` before every 1024th
/// candidate it checks and throws CancelledError when it answers true.
HeldCopies find_held_copies(const std::filesystem::path& output_dir,
                            const std::vector<Candidate>& candidates,
                            const StopPredicate& should_stop = {});

/// `diff` without the candidates that `held` names, the others in their order.
DiffResult without_held_copies(DiffResult diff, const HeldCopies& held);

/// `explanation` of the scan that gave the candidates of `held`, with every file that is a
/// held candidate left out as `already_in_output`, naming its copy, and every other copied
/// file numbered among the candidates that remain.
DiffExplanation with_held_copies(DiffExplanation explanation, const HeldCopies& held);

}  // namespace quelvar
