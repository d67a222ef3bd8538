// How the window takes input beyond its buttons and pickers: folders dropped on the entries
// and the keys Enter and Esc.

#include <QPushButton>
#include <QTimer>

#include "ui/app.hpp"
#include "ui/folder_entry.hpp"
#include "ui/log_view.hpp"
#include "ui/qt_text.hpp"

namespace quelvar {

void App::_on_parent_dropped() {
    _parent_edit_timer->stop();
    _refresh_subfolders_list();
    _append_log("已选择父目录：" + std_text(parent_entry->text()));
}

void App::_on_output_dropped() {
    _append_log("已选择输出目录：" + std_text(output_entry->text()));
}

void App::_on_enter(QWidget* focus) {
    // In the log, Enter means nothing: it only shows what happened.
    if (focus == nullptr || focus == log_text || !main->isAncestorOf(focus)) return;
    if (start_btn->isEnabled()) _on_start();
}

void App::_on_escape() {
    _on_cancel();
}

}  // namespace quelvar
