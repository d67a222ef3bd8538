/*
 * Two event filters turn key presses into actions and pass what they don't handle to the base
 * class. One serves Enter and Esc through callbacks, the other presses the button it watches.
 */
#include "ui/key_commands.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace quelvar {

bool KeyCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Ctrl+Enter, for
    // example, is passed on.
    if (key->modifiers() & ~Qt::KeypadModifier) return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A push button outside a dialog takes only Space by itself.
        QWidget* focus = QApplication::focusWidget();
        // A focused button takes Enter even when disabled, so on_enter_ doesn't run then. Without
        // any focus the callback receives null.
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            if (button->isEnabled()) button->animateClick();
        } else if (on_enter_) {
            on_enter_(focus);
        }
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        if (on_escape_) on_escape_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool PressOnEnter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!enter || button == nullptr || (key->modifiers() & ~Qt::KeypadModifier)) {
        return QObject::eventFilter(watched, event);
    }
    // animateClick returns at once and the click follows shortly after, outside this filter.
    if (button->isEnabled()) button->animateClick();
    return true;
}

}  // namespace quelvar
