#pragma once
// Turning what a user typed and chose into the options of one run, the same way for the
// window and the command line.

#include "core/options.hpp"

namespace quelvar {

/// The values of a run as entered, before any trimming; mode and file type are keys. The
/// same fields as the options themselves, whose defaults are the window's initial state.
using FormValues = Options;

/// All the options from `values`, every text trimmed of white space at both ends; folders
/// stay as typed otherwise (no home expansion, no resolution).
Options build_options(const FormValues& values);

/// True when the options name both a parent and an output folder, the one check made
/// before a run starts.
bool has_required_folders(const Options& options);

}  // namespace quelvar
