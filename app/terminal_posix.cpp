/*
 * Answers both questions by asking the system about standard error's descriptor, so redirecting
 * standard output changes neither answer.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/terminal.hpp"

namespace quelvar::cli {

int terminal_columns() {
    winsize size{};
    // A successful call can still report 0 columns, so that case falls back to 80 too.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace quelvar::cli
