#pragma once
// Taking a run's copies back out of the output folder, as its commit journal announces them:
// for a run that fails after its commit began, and for a run found dead.

#include <cstddef>

#include "core/copy/commit_journal.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// What a take-back removed.
struct TakenBack {
    std::size_t files = 0;  ///< copies taken out of the output folder
    bool record = false;    ///< the run's manifest or (part of) its record was there
};

/// Takes back from the output folder of `layout` what its run placed, as `journal`
/// announces: each copy whose staged file has left the staging folder moves back into it,
/// unless what stands at its final place is no file; a copy across file systems goes the
/// same way, through its temporary name; then the run's manifest and run folder go, and the
/// folders it created or moved whole, once empty, deepest first. Nothing else is touched, so
/// a take-back cut short can be taken up again alike. Never throws.
TakenBack take_back(const RunLayout& layout, const JournalContents& journal) noexcept;

}  // namespace quelvar
