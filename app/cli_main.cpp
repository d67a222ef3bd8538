// quelvar-cli: one run from the command line, on the same runner as the window.

#include "app/cli_args.hpp"
#include "app/cli_session.hpp"
#include "app/progress_bar.hpp"
#include "app/stop_signals.hpp"
#include "app/terminal.hpp"
#include "core/platform/open_files.hpp"
#include "runner/runner.hpp"

int main(int argc, char** argv) {
    quelvar::platform::raise_open_file_limit();  // copies on many threads hold many files open
    const quelvar::cli::Command command = quelvar::cli::parse_command_line(argc, argv);
    if (!command.options) return command.exit_code;
    quelvar::cli::install_stop_signals();
    quelvar::cli::outlive_closed_output();
    quelvar::cli::ProgressBar bar(quelvar::cli::error_is_terminal());
    return quelvar::Runner::settle_for_exit(quelvar::cli::run_session(
        *command.options, command.jobs, bar, command.explain_path, command.check));
}
