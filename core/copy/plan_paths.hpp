#pragma once
// The containment rules of a copy plan: every destination stays inside the run's staging
// folder and every final path inside the output folder, whatever the names.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/plan.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// The relative destination of `item`: its `dst` with the plan's staging folder prefix removed.
/// Throws FileError (invalid argument) when `dst` does not lie strictly inside the staging folder
/// or a component of the rest is not plain.
std::filesystem::path relative_destination(const CopyPlan& plan, const CopyPlanItem& item);

/// `relative_destination` as a view into the item's `dst`.
std::string_view relative_destination_text(const CopyPlan& plan, const CopyPlanItem& item);

/// The layout of the plan's run, with the relative destination of every item: made once per plan,
/// after which no step takes a destination apart again. Checks that the plan's staging folder is
/// the staging folder of its run id directly inside its absolute, normalised output folder and that
/// every item has a relative destination; throws FileError (invalid argument) naming the offending
/// path otherwise.
RunLayout layout_of(const CopyPlan& plan);

}  // namespace quelvar
