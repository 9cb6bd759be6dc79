#pragma once
// The user at work: every key and mouse event the program receives reaches one callback, on the
// user-interface thread. The main window's idle count starts again from it. The desktop's
// realisation watches the application's events; tests put a fake in its place.
//
// It is also the one place that sees every key the program receives, whichever window or
// widget it goes to: key listeners (the macro recorder) hear each press and release once, as
// the key stroke the views see, before any widget handles it.

#include <functional>
#include <utility>
#include <vector>

#include "platform/key_codes.h"

namespace qv {

class UserActivity {
  public:
    using KeyListener = std::function<void(const KeyStroke& stroke, bool press)>;

    virtual ~UserActivity() = default;
    // fn is called at each key press or release, mouse button, mouse move or wheel turn the
    // program receives: at least once for each, and perhaps more often, since an event may
    // pass through several objects. Null: nothing is called. Replaces the callback before.
    virtual void setOnActivity(std::function<void()> fn) = 0;

    // Adds a listener for every key; the number returned takes it off again. Listeners are
    // called in the order they were added.
    int addKeyListener(KeyListener listener) {
        keyListeners_.emplace_back(++lastListener_, std::move(listener));
        return lastListener_;
    }
    void removeKeyListener(int id) {
        std::erase_if(keyListeners_, [id](const auto& l) { return l.first == id; });
    }

  protected:
    // The realisation calls this once for each key press and release.
    void keyReceived(const KeyStroke& stroke, bool press) {
        // A listener may take itself off while it is called.
        const auto listeners = keyListeners_;
        for (const auto& l : listeners) l.second(stroke, press);
    }

  private:
    std::vector<std::pair<int, KeyListener>> keyListeners_;
    int lastListener_ = 0;
};

}  // namespace qv
