#pragma once
// Lets a window decide whether a request to close it is granted.

#include <functional>
#include <utility>

#include <QEvent>
#include <QObject>

namespace quelvar {

/// Watches the close requests of the widget it is installed on; a request that `may_close`
/// answers false for is refused and the widget stays open.
class CloseGuard : public QObject {
public:
    CloseGuard(std::function<bool()> may_close, QObject* parent)
        : QObject(parent), may_close_(std::move(may_close)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !may_close_()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> may_close_;
};

}  // namespace quelvar
