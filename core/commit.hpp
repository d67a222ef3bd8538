#pragma once
// The commit stage of the staged copy: moving the staged copies into the output folder.

#include <string>
#include <vector>

#include "core/plan.hpp"

namespace quelvar {

/// Moves every staged copy of `plan` (all of them present in the staging folder) to the
/// output folder at its relative destination, numbering a name while an entry of that
/// name exists by then; returns the final paths in plan order. A staged folder whose place
/// in the output folder is free is moved whole, which places its files exactly where
/// moving them one by one would. Throws the platform's error when a folder cannot be
/// created or a move fails; what was moved before stays.
std::vector<std::string> commit_staged_copies(const CopyPlan& plan);

}  // namespace quelvar
