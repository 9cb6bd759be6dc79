#pragma once
// Keys held by the test's say-so, for code that asks KeyState.

#include <set>

#include "platform/key_codes.h"

namespace qv {

class FakeKeyState : public KeyState {
  public:
    void press(int virtualKey) { held_.insert(virtualKey); }
    void release(int virtualKey) { held_.erase(virtualKey); }
    void releaseAll() { held_.clear(); }
    bool isDown(int virtualKey) const override { return held_.count(virtualKey) != 0; }

  private:
    std::set<int> held_;
};

}  // namespace qv
