#pragma once
// The terminal the command line draws its progress on.

namespace quelvar::cli {

/// The width in columns of the terminal on standard error; 80 when it cannot be told.
int terminal_columns();

}  // namespace quelvar::cli
