#pragma once
// A one-line text entry that announces losing the keyboard focus.

#include <QLineEdit>

namespace quelvar {

/// A text entry for a folder that sends `focusLost` whenever it loses the keyboard focus.
class FolderEntry : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    /// Sent after the entry has lost the keyboard focus, for whatever reason.
    void focusLost();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace quelvar
