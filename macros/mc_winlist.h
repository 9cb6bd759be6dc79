#pragma once
// The desktop's top-level windows as the macros see them: title (cut before " - ", else before
// " ("), class, process, executable ("unknown" when it cannot be read: no process number, a
// process gone, or one of another host) and handle. Read from the window manager's client list
// (_NET_CLIENT_LIST), or without a window manager from the root's viewable children that have
// a class. Without an X server the list is empty and the focus helpers do nothing.
//
// Also the focus helpers: front a window, find the active one and the one below it, a window's
// class signature. Errors of windows that closed meanwhile are trapped, never fatal.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct tagMCWin {
    std::string title;
    std::string windowClass;
    uint32_t processID = 0;
    std::string exe;
    uintptr_t window = 0;
};

// The title cut before its first " - ", else before its first " (".
std::string cutTitle(const std::string& title);
// The file name of a path (after its last '/').
std::string fileNameOf(const std::string& path);

class MCWinList {
  public:
    MCWinList();
    void reset();

    int getCount() const { return int(items_.size()); }
    const tagMCWin* getItem(int i) const {
        return i >= 0 && i < getCount() ? &items_[size_t(i)] : nullptr;
    }
    // The element holding the window (or one of its descendants).
    const tagMCWin* scanHwnd(uintptr_t window) const;
    const tagMCWin* scanProcessID(uint32_t pid) const;
    // The first element whose executable's file name is the path's (compared exactly).
    const tagMCWin* scanExe(const std::string& path) const;
    const tagMCWin* scanName(const std::string& title) const;

    // Whether the client list came from a window manager.
    bool fromWindowManager() const { return managed_; }

  private:
    std::vector<tagMCWin> items_;
    bool managed_ = false;
};

// Focus helpers; 0 for no window.
uintptr_t getTopFocus(uintptr_t window);
// Brings the window to the front with the keyboard: through the window manager when there is
// one, else raised and given the input focus. False when it is gone.
bool setActFocus(uintptr_t window);
// The window just below the given one in the stacking order, 0 when none.
uintptr_t lastFocus(uintptr_t window);
// The active window: the window manager's, else the one with the input focus.
uintptr_t activeWindow();
// The window's title (Windows-1252, '?' for what it cannot hold), at most max characters.
std::string windowTitle(uintptr_t window, size_t max = 200);
// The signature of the window's class name (at most 50 characters).
uint32_t signWinClass(uintptr_t window);
// The executable of the window's process, "unknown" when it cannot be read.
std::string windowExecutable(uintptr_t window);

}  // namespace qv
