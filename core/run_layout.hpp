#pragma once
// The names a run gives to what it writes into the output folder: its staging folder, its
// manifest and its record in the state folder. Every other module takes them from here.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar {

/// The state folder in the output folder.
inline constexpr std::string_view STATE_FOLDER_NAME = ".inc_state";
/// The folder of run records in the state folder.
inline constexpr std::string_view RUNS_FOLDER_NAME = "runs";
/// The file in the state folder that names the last recorded run.
inline constexpr std::string_view LAST_RUN_FILE_NAME = "last_run.json";
/// The files of one run folder.
inline constexpr std::string_view OPTIONS_FILE_NAME = "options.json";
inline constexpr std::string_view SUMMARY_FILE_NAME = "summary.json";
inline constexpr std::string_view MANIFEST_COPY_FILE_NAME = "manifest.csv";
/// What every staging folder's name begins with.
inline constexpr std::string_view STAGING_PREFIX = ".staging_";
/// What a manifest's name begins and ends with, around its run id.
inline constexpr std::string_view MANIFEST_PREFIX = "增量清单_";
inline constexpr std::string_view MANIFEST_EXTENSION = ".csv";
/// What a verified run's checksum file ends with, after the manifest's name without its
/// extension: the hash's own, as the tool that checks such files names them.
inline constexpr std::string_view CHECKSUM_EXTENSION = ".xxh128";
/// The copy of a verified run's checksum file in its run folder.
inline constexpr std::string_view CHECKSUM_COPY_FILE_NAME = "checksums.xxh128";
/// What a run folder's name begins with, before its run id.
inline constexpr std::string_view RUN_FOLDER_PREFIX = "run_";
/// What the commit journal's name adds to its staging folder's name.
inline constexpr std::string_view JOURNAL_SUFFIX = ".journal";

/// The staging folder name of a run: ".staging_" followed by the run id.
std::string staging_folder_name(std::string_view run_id);

/// The commit journal's name of a run, beside its staging folder: ".staging_{run_id}.journal".
std::string journal_file_name(std::string_view run_id);

/// What the names of a run's temporary files begin with: ".quelvar-{run_id}-". A later run
/// that finds the run dead removes them by it.
std::string temp_file_prefix(std::string_view run_id);

/// The manifest file name of a run: "增量清单_{run_id}.csv".
std::string manifest_file_name(std::string_view run_id);

/// The checksum file name of a verified run: "增量清单_{run_id}.xxh128".
std::string checksum_file_name(std::string_view run_id);

/// The run folder name of a run inside the runs folder: "run_{run_id}".
std::string run_folder_name(std::string_view run_id);

/// Where one run lives on disk, worked out once and then only read: the resolved output
/// folder, the run's staging folder, manifest and record folders and, for a run made from a
/// plan, where each item goes relative to the staging folder (and later the output folder).
struct RunLayout {
    std::string run_id;
    std::filesystem::path output_dir;     ///< resolved, absolute, normal
    std::filesystem::path staging_dir;    ///< ".staging_{run_id}" in the output folder
    std::filesystem::path journal_path;   ///< ".staging_{run_id}.journal" beside it
    std::filesystem::path manifest_path;  ///< "增量清单_{run_id}.csv" in the output folder
    std::filesystem::path checksum_path;  ///< "增量清单_{run_id}.xxh128" beside it
    std::filesystem::path state_dir;      ///< ".inc_state" in the output folder
    std::filesystem::path runs_dir;       ///< "runs" in the state folder
    std::filesystem::path run_dir;        ///< "run_{run_id}" in the runs folder
    std::filesystem::path last_run_path;  ///< "last_run.json" in the state folder
    /// The relative destination of each plan item, in plan order, in the platform's path
    /// form: views into the items' `dst`, so valid while that plan lives unchanged (a run of
    /// millions of files holds no second copy of its names). Empty without a plan.
    std::vector<std::string_view> destinations;
};

/// The layout of run `run_id` in the resolved output folder `output_dir`, without
/// destinations. Touches nothing on disk.
RunLayout run_layout(std::filesystem::path output_dir, std::string run_id);

/// The "/"-separated paths, relative to the output folder, that the records of run `run_id`
/// occupy: the manifest and the checksum file, the state and runs folders, last_run.json, the
/// run folder and its files. A copy planned at one of them would be replaced by a record or block
/// it.
std::vector<std::string> record_paths(std::string_view run_id);

/// The "/"-separated folders, relative to the output folder, into which the run record is
/// written (the state folder and its runs folder).
std::vector<std::string> record_folders();

}  // namespace quelvar
