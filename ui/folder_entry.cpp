#include "ui/folder_entry.hpp"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace quelvar {

void FolderEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

QString FolderEntry::dropped_folder(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    const QString path = urls.front().toLocalFile();
    if (!QFileInfo(path).isDir()) return {};
    // A folder's URL may end in "/"; the entry shows the folder as a person types it.
    QString native = QDir::toNativeSeparators(path);
    while (native.size() > 1 && native.endsWith(QDir::separator()) &&
           !native.endsWith(QStringLiteral(":\\"))) {
        native.chop(1);
    }
    return native;
}

// A drag that enters is answered as one that moves over the entry, as the line entry itself
// does.
void FolderEntry::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

// Items (files, folders, links) are the entry's business alone: left to the line entry, their
// URLs would be typed into the text after what is there.
void FolderEntry::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        QLineEdit::dragMoveEvent(event);
    } else if (!dropped_folder(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FolderEntry::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        QLineEdit::dropEvent(event);
        return;
    }
    const QString folder = dropped_folder(event->mimeData());
    if (folder.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setText(folder);
    emit folderDropped();
}

}  // namespace quelvar
