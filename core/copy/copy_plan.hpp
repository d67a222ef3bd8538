#pragma once
// Where every candidate of a run goes inside its staging folder.

#include "core/clock.hpp"
#include "core/diff.hpp"
#include "core/options.hpp"
#include "core/plan.hpp"

namespace quelvar {

/// Gives every candidate a unique destination inside the run's staging folder, under a run id that
/// no manifest, run folder or staging folder in the output folder carries yet, read from `clock`
/// (it waits for a later second when the current one is taken). Throws CancelledError on a stop,
/// and FileError when a name would place a copy outside the staging folder or cannot be tested.
CopyPlan build_copy_plan(const Options& options, const DiffResult& diff,
                         const StopPredicate& should_stop = {}, const Clock& clock = {});

}  // namespace quelvar
