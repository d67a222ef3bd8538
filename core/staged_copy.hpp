#pragma once
// The staged copy of a run whose staging folder is already claimed.

#include <string>
#include <vector>

#include "core/commit.hpp"
#include "core/incremental_core.hpp"
#include "core/plan.hpp"
#include "core/run_layout.hpp"
#include "core/staging_folder.hpp"

namespace quelvar {

/// Copies every item of `plan` into the claimed `staging` folder (the plan's own, as is
/// `layout`), asking
/// `should_stop` before each file and within long copies and calling `on_progress` after
/// each, then commits the copies, recording them in `journal`; returns the final paths in
/// plan order. On a failure or stop nothing of the run stays in the output folder: a failed
/// commit takes back what it had moved. Throws CancelledError on a stop and the platform's
/// error (or the ValueError of a link in the output folder) on a failure.
std::vector<std::string> stage_and_commit(const CopyPlan& plan, const RunLayout& layout,
                                          const StagingFolder& staging,
                                          const StopPredicate& should_stop,
                                          const ProgressCallback& on_progress,
                                          CommitJournal& journal);

}  // namespace quelvar
