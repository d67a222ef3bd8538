#pragma once
// Run ids that are unique within one output folder.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quelvar {

/// A clock that answers the run id of the current moment ("%Y%m%d_%H%M%S").
using RunIdClock = std::function<std::string()>;

/// The manifest file name of a run: "增量清单_{run_id}.csv".
std::string manifest_file_name(std::string_view run_id);

/// The run id to use for a new run into `output_dir`: the clock's id, unless the output
/// folder already holds that id's manifest, run folder (".inc_state/runs/run_{id}") or
/// staging folder; then it waits for the clock to show another second and tries again, so
/// a second run within one second never replaces the records of the first. Throws
/// std::filesystem::filesystem_error when a name cannot be tested.
std::string take_run_id(const std::filesystem::path& output_dir, const RunIdClock& clock);

}  // namespace quelvar
