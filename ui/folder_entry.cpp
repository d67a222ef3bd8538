#include "ui/folder_entry.hpp"

namespace quelvar {

void FolderEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

}  // namespace quelvar
