#include "ui/folder_entry.hpp"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QUrl>

namespace quelvar {
namespace {

// The arrow a drop-down list shows, drawn by the window's own style.
QIcon down_arrow(QWidget* widget) {
    const int side = widget->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, widget);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOption option;
    option.initFrom(widget);
    option.rect = pixmap.rect().adjusted(side / 4, side / 4, -side / 4, -side / 4);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, widget);
    return QIcon(pixmap);
}

}  // namespace

FolderEntry::FolderEntry(QWidget* parent) : QLineEdit(parent) {
    history_menu_ = new QMenu(this);
    history_action_ = addAction(down_arrow(this), QLineEdit::TrailingPosition);
    history_action_->setToolTip(QString::fromUtf8("最近用过的文件夹"));
    history_action_->setVisible(false);
    connect(history_action_, &QAction::triggered, this, [this] { show_history(); });
}

void FolderEntry::set_history(const QStringList& folders) {
    history_ = folders;
    history_menu_->clear();
    for (const QString& folder : folders) {
        // A "&" in a folder's name is shown as itself, not as a shortcut's mark.
        QAction* action = history_menu_->addAction(QString(folder).replace('&', "&&"));
        connect(action, &QAction::triggered, this, [this, folder] {
            setText(folder);
            emit historyChosen();
        });
    }
    history_action_->setVisible(!folders.isEmpty());
}

void FolderEntry::show_history() {
    if (history_.isEmpty()) return;
    history_menu_->setMinimumWidth(width());
    history_menu_->popup(mapToGlobal(rect().bottomLeft()));
}

void FolderEntry::keyPressEvent(QKeyEvent* event) {
    // As a drop-down list opens its list.
    const bool opens = (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) ||
                       (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier);
    if (opens && !history_.isEmpty()) {
        show_history();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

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
