#pragma once
// The command line of quelvar-cli.

#include <optional>
#include <string>

#include "core/options.hpp"

namespace quelvar::cli {

inline constexpr int EXIT_USAGE = 2;

/// The outcome of parsing: the options of a run, or the exit code of a program that must
/// not run (0 after the help or the version, EXIT_USAGE after a usage error).
struct Command {
    std::optional<Options> options;
    int exit_code = 0;
    unsigned jobs = 0;           ///< folders listed and files copied at once; 0 for the defaults
    std::string explain_path{};  ///< where to write the run's review as CSV; empty for none
    /// Copies nothing: checks the copies of the options' output folder by its checksum files.
    bool check = false;
};

/// Parses `argv` into the options of a run, built as the window builds them; prints the
/// help or the version to standard output, or a usage error to standard error, when there
/// is no run.
Command parse_command_line(int argc, const char* const* argv);

}  // namespace quelvar::cli
