#pragma once
// The log panel's text area.

#include <QPlainTextEdit>

namespace quelvar {

/// A word-wrapping text area whose natural height is a number of text lines.
class LogView : public QPlainTextEdit {
public:
    /// A text area `lines` lines high, wrapping long lines at word boundaries.
    explicit LogView(int lines, QWidget* parent = nullptr);

    /// The natural size: the base width, and the height of the lines plus the frame.
    QSize sizeHint() const override;

private:
    int lines_;
};

}  // namespace quelvar
