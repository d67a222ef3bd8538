#pragma once
// Run ids that are unique within one output folder.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quelvar {

/// A clock that answers the run id of the current moment ("%Y%m%d_%H%M%S").
using RunIdClock = std::function<std::string()>;

/// True when `output_dir` holds the manifest, the run folder (".inc_state/runs/run_{id}") or
/// the staging folder of `run_id`. Throws std::filesystem::filesystem_error when a name
/// cannot be tested.
bool run_id_taken(const std::filesystem::path& output_dir, std::string_view run_id);

/// The run id to use for a new run into `output_dir`: the clock's id, unless
/// `run_id_taken`; then it waits for the clock to show another second and tries again, so
/// a second run within one second never replaces the records of the first. Only a claim
/// (StagingFolder) makes the id the run's own. Throws std::filesystem::filesystem_error when
/// a name cannot be tested.
std::string take_run_id(const std::filesystem::path& output_dir, const RunIdClock& clock);

}  // namespace quelvar
