#pragma once
// Turning what a user typed and chose into the options of one run, the same way for the
// window and the command line.

#include <string>

#include "core/options.hpp"

namespace quelvar {

/// The values of a run as entered, before any trimming; mode and file type are keys. The
/// defaults are the window's initial state.
struct FormValues {
    std::string parent_dir{};
    std::string output_dir{};
    std::string compare_mode = std::string(CompareMode::UNIQUE_NAME);
    std::string file_type = std::string(FileType::ALL);
    std::string custom_exts_csv{};
    bool preserve_structure = true;
    bool exclude_hidden = true;
    bool dry_run = false;
    std::string baseline_folder{};
    std::string compare_folder{};
};

/// All ten options from `values`, every text trimmed of white space at both ends; folders
/// stay as typed otherwise (no home expansion, no resolution).
Options build_options(const FormValues& values);

/// True when the options name both a parent and an output folder, the one check made
/// before a run starts.
bool has_required_folders(const Options& options);

}  // namespace quelvar
