#pragma once
// The CSV manifest of a run: what was copied from where to where.

#include <filesystem>
#include <string>
#include <vector>

#include "core/diff.hpp"
#include "core/plan.hpp"

namespace quelvar {

/// Writes the run's CSV manifest, one record per plan item paired with its final path,
/// through a temporary file, so that a failure never leaves a cut-off manifest.
void write_manifest_csv(const std::filesystem::path& manifest_path, const DiffResult& diff,
                        const CopyPlan& plan, const std::vector<std::string>& final_paths);

}  // namespace quelvar
