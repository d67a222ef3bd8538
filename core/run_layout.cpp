/*
 * Derives from a run id the names and paths that a run uses in its output folder. The name
 * functions join fixed prefixes and suffixes to the id, run_layout places the results below the
 * output folder as paths, and record_paths gives the record names as relative text. Both build on
 * the same name functions, so a change to one of these reaches both forms.
 */
#include "core/run_layout.hpp"

#include <utility>

#include "core/paths.hpp"

namespace quelvar {

std::string staging_folder_name(std::string_view run_id) {
    return std::string(STAGING_PREFIX) + std::string(run_id);
}

std::string journal_file_name(std::string_view run_id) {
    // Built on the staging name, so a search for STAGING_PREFIX finds the journal too, as
    // checksum_files needs.
    return staging_folder_name(run_id) + std::string(JOURNAL_SUFFIX);
}

std::string temp_file_prefix(std::string_view run_id) {
    // The closing "-" ends the id: the prefix for run "A" does not match a temporary file of run
    // "AB".
    return ".quelvar-" + std::string(run_id) + "-";
}

std::string manifest_file_name(std::string_view run_id) {
    return std::string(MANIFEST_PREFIX) + std::string(run_id) + std::string(MANIFEST_EXTENSION);
}

std::string checksum_file_name(std::string_view run_id) {
    return std::string(MANIFEST_PREFIX) + std::string(run_id) + std::string(CHECKSUM_EXTENSION);
}

std::string run_folder_name(std::string_view run_id) {
    return std::string(RUN_FOLDER_PREFIX) + std::string(run_id);
}

// An empty id is accepted by callers that read only the state folder, the runs folder or
// last_run.json, whose paths do not contain the id.
RunLayout run_layout(std::filesystem::path output_dir, std::string run_id) {
    RunLayout layout;
    layout.staging_dir = output_dir / to_path(staging_folder_name(run_id));
    layout.journal_path = output_dir / to_path(journal_file_name(run_id));
    layout.manifest_path = output_dir / to_path(manifest_file_name(run_id));
    layout.checksum_path = output_dir / to_path(checksum_file_name(run_id));
    layout.state_dir = output_dir / to_path(STATE_FOLDER_NAME);
    layout.runs_dir = layout.state_dir / to_path(RUNS_FOLDER_NAME);
    layout.run_dir = layout.runs_dir / to_path(run_folder_name(run_id));
    layout.last_run_path = layout.state_dir / to_path(LAST_RUN_FILE_NAME);
    // Moved last, since every path above is still built from these two parameters.
    layout.output_dir = std::move(output_dir);
    layout.run_id = std::move(run_id);
    return layout;
}

std::vector<std::string> record_paths(std::string_view run_id) {
    const std::string state(STATE_FOLDER_NAME);
    const std::string runs = state + "/" + std::string(RUNS_FOLDER_NAME);
    const std::string run = runs + "/" + run_folder_name(run_id);
    // The checksum names are listed for every run, because the id alone does not tell whether the
    // run is verified.
    return {manifest_file_name(run_id),
            checksum_file_name(run_id),
            state,
            state + "/" + std::string(LAST_RUN_FILE_NAME),
            runs,
            run,
            run + "/" + std::string(OPTIONS_FILE_NAME),
            run + "/" + std::string(SUMMARY_FILE_NAME),
            run + "/" + std::string(MANIFEST_COPY_FILE_NAME),
            run + "/" + std::string(CHECKSUM_COPY_FILE_NAME)};
}

std::vector<std::string> record_folders() {
    const std::string state(STATE_FOLDER_NAME);
    return {state, state + "/" + std::string(RUNS_FOLDER_NAME)};
}

}  // namespace quelvar
