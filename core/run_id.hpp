#pragma once
// Run ids that are unique within one output folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace quelvar {

/// True when `output_dir` holds the manifest, the run folder (".inc_state/runs/run_{id}"), the
/// staging folder or the commit journal of `run_id`. Throws FileError when a name cannot be tested.
bool run_id_taken(const std::filesystem::path& output_dir, std::string_view run_id);

/// The run id to use for a new run into `output_dir`: that of the clock's wall time
/// ("%Y%m%d_%H%M%S", local), unless `run_id_taken`; then it waits for the clock to show another
/// second and tries again, so a second run within one second never replaces the records of the
/// first. Only a claim (StagingFolder) makes the id the run's own. Throws FileError when a name
/// cannot be tested.
std::string take_run_id(const std::filesystem::path& output_dir, const Clock& clock);

}  // namespace quelvar
