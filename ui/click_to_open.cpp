/*
 * An event filter answers a left press on a combo box with focus and a synthesised Alt+Down, and
 * lets other events through to the box.
 */
#include "ui/click_to_open.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace quelvar {
namespace {

class ClickToOpen final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        // A convenience only: whatever goes wrong here, the click is still consumed.
        try {
            if (auto* combo = qobject_cast<QComboBox*>(watched)) {
                combo->setFocus(Qt::MouseFocusReason);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
                // sendEvent runs the handler before it returns, so an event on the stack lives
                // long enough; postEvent would need one on the heap.
                QCoreApplication::sendEvent(combo, &press);
            }
        } catch (...) {
        }
        return true;
    }
};

}  // namespace

void install_click_to_open(QComboBox* combo) {
    // As a child of the combo, the filter is deleted along with it.
    combo->installEventFilter(new ClickToOpen(combo));
}

}  // namespace quelvar
