#pragma once
// User activity on Qt: an event filter on the application sees every key and mouse event of
// every window before the window does. Made on the user-interface thread after the
// QGuiApplication; it stops watching when destroyed.

#include <QObject>
#include <QPointer>

#include "platform/user_activity.h"

class QKeyEvent;

namespace qv {

class QtUserActivity : public QObject, public UserActivity {
  public:
    QtUserActivity();
    ~QtUserActivity() override;

    void setOnActivity(std::function<void()> fn) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether this is a key event's first receiver; the same event then passes on to the
    // focused widget and to its parents while none accepts it.
    bool firstDelivery(QObject* receiver, const QKeyEvent* event);

    std::function<void()> onActivity_;
    const QKeyEvent* lastKey_ = nullptr;
    QPointer<QObject> lastReceiver_;
};

}  // namespace qv
