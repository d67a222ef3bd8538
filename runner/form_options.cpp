/*
 * Makes a run's options from the entered values by trimming the texts and copying the switches,
 * and tells whether both needed folders are named.
 */
#include "runner/form_options.hpp"

#include "core/text.hpp"

namespace quelvar {

Options build_options(const FormValues& values) {
    return Options{
        .parent_dir = trim_white_space(values.parent_dir),
        .output_dir = trim_white_space(values.output_dir),
        .compare_mode = trim_white_space(values.compare_mode),
        .file_type = trim_white_space(values.file_type),
        .custom_exts_csv = trim_white_space(values.custom_exts_csv),
        .preserve_structure = values.preserve_structure,
        .exclude_hidden = values.exclude_hidden,
        .dry_run = values.dry_run,
        .baseline_folder = trim_white_space(values.baseline_folder),
        .compare_folder = trim_white_space(values.compare_folder),
        .skip_existing = values.skip_existing,
        .verify = values.verify,
    };
}

bool has_required_folders(const Options& options) {
    // Expects trimmed options, as build_options returns them: a folder of blanks alone would count
    // as named here.
    return !options.parent_dir.empty() && !options.output_dir.empty();
}

}  // namespace quelvar
