#pragma once
// The log panel's text area.

#include <QPlainTextEdit>

namespace quelvar {

/// A read-only, word-wrapping text area whose natural height is a number of text lines. Its
/// text can be selected and copied with the mouse or the keyboard; Tab moves the focus on.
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
