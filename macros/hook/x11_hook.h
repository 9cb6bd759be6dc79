#pragma once
// The X server's side of the key-hook library, on a connection of its own: keys faked through
// XTest, raw key events of every program read through XInput2, the live keymap read through
// XKB into the layout in use, the lock modifiers, and spare keycodes bound for a moment to a
// character no key types. The keys it fakes come back as raw events too: they are dropped by
// keycode, in order, so that only the user's keys (and other programs' fakes) are reported.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace qv {

class X11Hook {
  public:
    // Null when no X server answers or it lacks XTest, XInput2 or XKB.
    static std::unique_ptr<X11Hook> open();
    ~X11Hook();
    X11Hook(const X11Hook&) = delete;
    X11Hook& operator=(const X11Hook&) = delete;

    int fd() const;
    // Reads the keymap into the layout in use.
    void readLayout();

    void fakeKey(int keycode, bool down);
    // A spare keycode bound to keysym (0 when none is free); fresh when bound just now, so
    // that programs have yet to learn of it.
    int bindKeysym(uint32_t keysym, bool* fresh);
    // Gives the spare keycodes back (no symbol).
    void releaseSpares();
    // Waits until the server has handled every request, then reads what it sent.
    void sync();

    struct RawKey {
        int keycode;
        bool down;
    };
    // The raw keys read so far that are not this connection's own fakes.
    std::vector<RawKey> takeKeys();

    uint8_t lockState();
    void setLockState(uint8_t state);

    // Gives the keyboard to a window; false when it is gone or cannot take it.
    bool focus(unsigned long window);
    // Whether the window is still there (BadWindow trapped).
    bool exists(unsigned long window);
    // The window that has the keyboard.
    unsigned long focusedWindow();

  private:
    struct Impl;
    explicit X11Hook(std::unique_ptr<Impl> impl);
    void readEvents();

    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
