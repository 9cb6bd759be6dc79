#pragma once
// User activity on Qt: an event filter on the application sees every key and mouse event of
// every window before the window does. Made on the user-interface thread after the
// QGuiApplication; it stops watching when destroyed.

#include <QObject>

#include "platform/user_activity.h"

namespace qv {

class QtUserActivity : public QObject, public UserActivity {
  public:
    QtUserActivity();
    ~QtUserActivity() override;

    void setOnActivity(std::function<void()> fn) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> onActivity_;
};

}  // namespace qv
