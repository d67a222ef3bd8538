#pragma once
// A one-line text entry for a folder: it announces losing the keyboard focus and takes a
// folder dropped on it.

#include <QLineEdit>
#include <QStringList>

class QAction;
class QMenu;
class QMimeData;

namespace quelvar {

/// A text entry for a folder that sends `focusLost` whenever it loses the keyboard focus. A
/// single local folder dropped on it replaces its text with the folder's native path and
/// sends `folderDropped`; a file, several items or anything not on this computer is refused.
/// Dropped text that names no item is typed in as a line entry takes it. Folders used before
/// are offered in a drop-down at the entry's end (or Alt+Down); choosing one replaces the text
/// and sends `historyChosen`.
class FolderEntry : public QLineEdit {
    Q_OBJECT

public:
    explicit FolderEntry(QWidget* parent = nullptr);

    /// The native path of the one local folder that `data` carries, or empty text when it
    /// carries anything else.
    static QString dropped_folder(const QMimeData* data);

    /// Offers `folders`, in order, in the drop-down, which is shown only when there are any.
    void set_history(const QStringList& folders);

    /// The folders the drop-down offers.
    QStringList history() const { return history_; }

    /// Opens the drop-down below the entry, when it offers any folder.
    void show_history();

    /// The drop-down's list: one action per folder.
    QMenu* history_menu() const { return history_menu_; }

signals:
    /// Sent after a folder chosen from the drop-down has replaced the entry's text.
    void historyChosen();
    /// Sent after the entry has lost the keyboard focus, for whatever reason.
    void focusLost();
    /// Sent after a dropped folder has replaced the entry's text.
    void folderDropped();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList history_;
    QAction* history_action_ = nullptr;
    QMenu* history_menu_ = nullptr;
};

}  // namespace quelvar
