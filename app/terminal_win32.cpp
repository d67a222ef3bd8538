#include <io.h>

#include <cstdio>

#include "app/terminal.hpp"

namespace quelvar::cli {

int terminal_columns() {
    // The console's width is not asked: the bar is drawn for the common 80 columns.
    return 80;
}

bool error_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace quelvar::cli
