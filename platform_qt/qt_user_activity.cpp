#include "platform_qt/qt_user_activity.h"

#include <QCoreApplication>
#include <QEvent>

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

bool QtUserActivity::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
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
