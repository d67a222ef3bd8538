#pragma once
// Where a run's copies will land in the output folder, worked out before any is made.

#include <string>
#include <vector>

#include "core/run_layout.hpp"

namespace quelvar {

/// The output folder joined with each item's relative destination, in plan order: where the
/// copies land when nothing in the output folder is in the way. A manifest-only run lists
/// these paths.
std::vector<std::string> projected_final_paths(const RunLayout& layout);

/// Where the commit will place each item, in plan order, as the output folder stands now: a name
/// taken by an entry of the output folder, or by an earlier item's foreseen place, is numbered as
/// the commit numbers it. Reads the output folder, writes nothing. Throws FileError when a name
/// cannot be tested.
std::vector<std::string> foreseen_final_paths(const RunLayout& layout);

}  // namespace quelvar
