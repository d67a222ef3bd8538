#pragma once
// The progress bar of a run: moving while the amount of work is unknown, counting while
// files are copied.

#include <QProgressBar>

namespace quelvar {

/// A progress bar without text that switches between a moving indeterminate display and a
/// determinate one, and keeps its determinate maximum while it moves.
class RunProgressBar : public QProgressBar {
public:
    /// An empty determinate bar that does not move.
    explicit RunProgressBar(QWidget* parent = nullptr);

    /// True while the indeterminate display moves.
    bool is_busy() const { return busy_; }

    /// Starts the moving indeterminate display; leaves it running when it already moves.
    void start_busy();

    /// Stops the moving display and returns to the determinate maximum it had before.
    void stop_busy();

private:
    bool busy_ = false;
    int kept_maximum_ = 100;
};

}  // namespace quelvar
