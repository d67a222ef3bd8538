#pragma once
// A one-line text entry for a folder: it announces losing the keyboard focus and takes a
// folder dropped on it.

#include <QLineEdit>

class QMimeData;

namespace quelvar {

/// A text entry for a folder that sends `focusLost` whenever it loses the keyboard focus. A
/// single local folder dropped on it replaces its text with the folder's native path and
/// sends `folderDropped`; a file, several items or anything not on this computer is refused.
/// Dropped text that names no item is typed in as a line entry takes it.
class FolderEntry : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    /// The native path of the one local folder that `data` carries, or empty text when it
    /// carries anything else.
    static QString dropped_folder(const QMimeData* data);

signals:
    /// Sent after the entry has lost the keyboard focus, for whatever reason.
    void focusLost();
    /// Sent after a dropped folder has replaced the entry's text.
    void folderDropped();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace quelvar
