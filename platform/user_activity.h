#pragma once
// The user at work: every key and mouse event the program receives reaches one callback, on the
// user-interface thread. The main window's idle count starts again from it. The desktop's
// realisation watches the application's events; tests put a fake in its place.

#include <functional>

namespace qv {

class UserActivity {
  public:
    virtual ~UserActivity() = default;
    // fn is called at each key press or release, mouse button, mouse move or wheel turn the
    // program receives: at least once for each, and perhaps more often, since an event may
    // pass through several objects. Null: nothing is called. Replaces the callback before.
    virtual void setOnActivity(std::function<void()> fn) = 0;
};

}  // namespace qv
