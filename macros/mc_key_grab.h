#pragma once
// Hot keys grabbed on the X server's root window, on a connection of their own: each key with
// and without Num Lock and Caps Lock, so that the lock keys never hide it.
#include <memory>
#include <vector>

#include "macros/hook/buffer_macro.h"

namespace qv {

class MCKeyGrab {
  public:
    // Null without an X server.
    static std::unique_ptr<MCKeyGrab> open();
    ~MCKeyGrab();
    MCKeyGrab(const MCKeyGrab&) = delete;
    MCKeyGrab& operator=(const MCKeyGrab&) = delete;

    int fd() const;
    void grab(const std::vector<MCErec>& keys);
    void ungrab();
    // The grabbed keys pressed since the last call.
    std::vector<MCErec> takePresses();

  private:
    MCKeyGrab() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
