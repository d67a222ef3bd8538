#pragma once
// Ctrl-C and SIGTERM as requests to stop the run, as the window's Stop button does.

namespace quelvar::cli {

/// Routes SIGINT and SIGTERM to a counter instead of ending the process.
void install_stop_signals();

/// How many stop signals have arrived since `install_stop_signals`.
int stop_requests();

/// Keeps the process going when the reader of its output goes away (`quelvar-cli … | head`):
/// a run must not be killed half-way through moving files; the log is lost, the run goes on
/// to its end.
void outlive_closed_output();

/// The signal handler both platforms install: counts one stop request.
extern "C" void count_stop_signal(int signal);

}  // namespace quelvar::cli
