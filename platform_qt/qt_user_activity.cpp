#include "platform_qt/qt_user_activity.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "platform_qt/qt_keys.h"

namespace qv {

QtUserActivity::QtUserActivity() {
    QCoreApplication::instance()->installEventFilter(this);
}

QtUserActivity::~QtUserActivity() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void QtUserActivity::setOnActivity(std::function<void()> fn) {
    onActivity_ = std::move(fn);
}

bool QtUserActivity::firstDelivery(QObject* receiver, const QKeyEvent* event) {
    // A key from the desktop reaches the window first, which hands the same event to its focus
    // widget; a widget that ignores it hands it to its parent. Two keys in a row may share an
    // address (events made on the stack), so the address alone is not enough: a later
    // receiver of the same event is in the first one's window or one of its parents.
    QObject* previous = lastReceiver_;
    const bool passedOn = [&] {
        if (event != lastKey_ || previous == nullptr || previous == receiver) return false;
        if (auto* window = qobject_cast<QWindow*>(previous)) {
            auto* widget = qobject_cast<QWidget*>(receiver);
            return widget != nullptr && widget->window()->windowHandle() == window;
        }
        for (QObject* up = previous->parent(); up != nullptr; up = up->parent())
            if (up == receiver) return true;
        return false;
    }();
    lastKey_ = event;
    lastReceiver_ = receiver;
    return !passedOn;
}

bool QtUserActivity::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (firstDelivery(watched, key))
                keyReceived(keyStrokeOf(*key), event->type() == QEvent::KeyPress);
            if (onActivity_) onActivity_();
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            if (onActivity_) onActivity_();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qv
