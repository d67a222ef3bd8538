#pragma once
// Enter and Esc for a window whose widgets leave them unhandled.

#include <functional>
#include <utility>

#include <QObject>

class QWidget;

namespace quelvar {

/// Watches the key presses that reach the widget it is installed on because no widget inside
/// took them. Enter (or Return) presses the focused push button, or else hands the focused
/// widget to `on_enter`; Esc calls `on_escape`. Other keys go on as before.
class KeyCommands : public QObject {
public:
    KeyCommands(std::function<void(QWidget* focus)> on_enter, std::function<void()> on_escape,
                QObject* parent)
        : QObject(parent), on_enter_(std::move(on_enter)), on_escape_(std::move(on_escape)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QWidget*)> on_enter_;
    std::function<void()> on_escape_;
};

/// Makes the push button it is installed on take Enter (or Return) as it takes Space: pressed
/// when the button has the focus. For a dialog without a default button, where Enter is
/// otherwise nobody's.
class PressOnEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quelvar
