#pragma once
// The terminal the command line draws its progress on.

namespace quelvar::cli {

/// The width in columns of the terminal on standard error; 80 when it cannot be told.
int terminal_columns();

/// True when standard error is a terminal, on which a progress bar may redraw itself.
bool error_is_terminal();

}  // namespace quelvar::cli
