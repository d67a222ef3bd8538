#include "ui/run_progress_bar.hpp"

namespace quelvar {

RunProgressBar::RunProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, kept_maximum_);
    setValue(0);
}

// An empty range is how Qt draws an indeterminate bar, so the determinate maximum has to be
// remembered across it.
void RunProgressBar::start_busy() {
    if (busy_) return;
    kept_maximum_ = maximum();
    busy_ = true;
    setRange(0, 0);
}

void RunProgressBar::stop_busy() {
    if (!busy_) return;
    busy_ = false;
    setRange(0, kept_maximum_);
}

}  // namespace quelvar
