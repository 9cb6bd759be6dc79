#pragma once
// User activity by the test's say-so: act() is a key or mouse event.

#include <functional>

#include "platform/user_activity.h"

namespace qv {

class FakeUserActivity : public UserActivity {
  public:
    void setOnActivity(std::function<void()> fn) override { onActivity_ = std::move(fn); }
    void act() {
        if (onActivity_) onActivity_();
    }

  private:
    std::function<void()> onActivity_;
};

}  // namespace qv
