/*
 * Gathers the desktop's top-level windows from an X server and offers focus helpers over them.
 * Every query goes through one process-wide connection from display(), which stays null without a
 * DISPLAY, so each entry point then returns its empty answer. Reads run inside an ErrorTrap, so a
 * window destroyed mid-query sets gXError instead of ending the process. reset() drops such
 * windows, and the helpers answer 0, empty or "unknown". Windows are compared by their root child
 * from topLevel(), so a client window and the frame a reparenting window manager wraps it in meet
 * at the same value.
 */
#include "macros/mc_winlist.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string_view>

#include "macros/mc_tables.h"
#include "platform/ansi_text.h"

namespace qv {

namespace {

// The last X error code seen while a trap is installed, 0 for none; every ErrorTrap shares it, and
// reset() clears it after each dropped window.
int gXError = 0;
// Records the code and returns normally, so Xlib's default handler, which would exit the process,
// is not reached while a trap stands.
int trapError(Display*, XErrorEvent* e) {
    gXError = e->error_code;
    return 0;
}

// One connection for the process's window queries, opened on first use.
Display* display() {
    // Opened once, on the first call; when DISPLAY is unset or empty, or the open fails, it stays
    // null for the whole run. XOpenDisplay(nullptr) reads DISPLAY itself.
    static Display* d = [] {
        const char* name = std::getenv("DISPLAY");
        return name && *name ? XOpenDisplay(nullptr) : nullptr;
    }();
    return d;
}

// Traps the errors of windows that closed while we look at them.
class ErrorTrap {
  public:
    // The first sync hands errors of earlier requests to the previous handler, so they are not
    // counted here; only then is the flag cleared and trapError installed.
    explicit ErrorTrap(Display* d) : d_(d) {
        XSync(d_, False);
        gXError = 0;
        old_ = XSetErrorHandler(trapError);
    }
    // Syncs before restoring, so errors of requests sent inside the scope still reach trapError.
    ~ErrorTrap() {
        XSync(d_, False);
        XSetErrorHandler(old_);
    }
    // Syncing makes the server answer every request sent so far, so the flag covers all of them.
    bool failed() {
        XSync(d_, False);
        return gXError != 0;
    }

  private:
    Display* d_;
    int (*old_)(Display*, XErrorEvent*);
};

// With only_if_exists False a missing atom is created, so the result is not None.
Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// A property's items (32-bit ones as longs, 8-bit ones as bytes).
bool property(Display* d, Window w, Atom name, Atom type, std::vector<unsigned long>* longs,
              std::string* bytes) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1<<16 32-bit units from offset 0 without deleting, and accepts only the given
    // type (AnyPropertyType takes any); Xlib hands 32-bit items over as longs, hence the cast
    // below.
    if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual, &format, &count, &after,
                           &data) != Success ||
        !data) {
        if (data) XFree(data);
        return false;
    }
    // A missing property still returns Success, with actual None, so success alone does not prove
    // a value; a format with no output to receive it also fails.
    bool ok = actual != None;
    if (ok && format == 32 && longs) {
        const auto* p = reinterpret_cast<const unsigned long*>(data);
        longs->assign(p, p + count);
    } else if (ok && format == 8 && bytes) {
        bytes->assign(reinterpret_cast<const char*>(data), count);
    } else {
        ok = false;
    }
    XFree(data);
    return ok;
}

// Each UTF-8 sequence that does not decode costs one '?' and advances a single byte; each code
// point codePointToAnsi cannot place (negative result) also becomes '?'.
std::string ansiOf(std::string_view utf8, bool isUtf8) {
    if (!isUtf8) return std::string(utf8);  // WM_NAME as Latin-1, which 1252 holds but 0x80-0x9F
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!decodeUtf8(utf8, pos, cp)) {
            ++pos;
            out += '?';
            continue;
        }
        const int b = codePointToAnsi(cp);
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

// Prefers the UTF-8 _NET_WM_NAME, then WM_NAME of any type with its bytes kept; empty when neither
// can be read.
std::string titleOf(Display* d, Window w) {
    std::string bytes;
    if (property(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), nullptr, &bytes))
        return ansiOf(bytes, true);
    if (property(d, w, XA_WM_NAME, AnyPropertyType, nullptr, &bytes)) return ansiOf(bytes, false);
    return {};
}

// Returns the class half (res_class) of WM_CLASS. has turns true whenever the hint was read, even
// with a null class, and reset() uses that to keep only windows carrying WM_CLASS.
std::string classOf(Display* d, Window w, bool* has = nullptr) {
    XClassHint hint{};
    if (has) *has = false;
    if (!XGetClassHint(d, w, &hint)) return {};
    std::string out = hint.res_class ? hint.res_class : "";
    if (has) *has = true;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

// The first CARDINAL of _NET_WM_PID; 0 when absent, which the lookups treat as no process.
uint32_t pidOf(Display* d, Window w) {
    std::vector<unsigned long> v;
    if (property(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, &v, nullptr) && !v.empty())
        return uint32_t(v[0]);
    return 0;
}

// A pid from another host would name a different local process, so a WM_CLIENT_MACHINE that
// differs from this host's name gives "unknown"; without that property the window counts as local.
// readlink writes no terminator, so its length n builds the string.
std::string exeOf(Display* d, Window w, uint32_t pid) {
    if (pid == 0) return "unknown";
    std::string machine;
    if (property(d, w, XA_WM_CLIENT_MACHINE, AnyPropertyType, nullptr, &machine)) {
        char host[HOST_NAME_MAX + 1] = {};
        gethostname(host, sizeof host - 1);
        if (machine != host) return "unknown";
    }
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return "unknown";
    return std::string(path, size_t(n));
}

// A window list the window manager keeps on the root; false when none is there.
bool managedList(Display* d, const char* name, std::vector<unsigned long>* out) {
    return property(d, DefaultRootWindow(d), atom(d, name), XA_WINDOW, out, nullptr);
}

// IsViewable also requires every ancestor to be mapped.
bool viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The child of the root that holds the window.
Window topLevel(Display* d, Window w) {
    // Climbs parents until the parent is the root and returns that child; 0 when a query fails, as
    // on a destroyed window. Under a reparenting window manager a client yields its frame. After
    // 64 steps the window reached is returned.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    for (int depth = 0; depth < 64 && w; ++depth) {
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return w;
}

}  // namespace

// Example: "Report.txt - Editor" gives "Report.txt" and "Calc (2)" gives "Calc"; " - " is sought
// first, so "Notes (draft) - Editor" gives "Notes (draft)".
std::string cutTitle(const std::string& title) {
    size_t at = title.find(" - ");
    if (at == std::string::npos) at = title.find(" (");
    return at == std::string::npos ? title : title.substr(0, at);
}

// A path ending in '/' gives "", which scanExe treats as no match.
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

MCWinList::MCWinList() {
    reset();
}

// managed_ records whether _NET_CLIENT_LIST was read; otherwise the root's viewable children that
// carry WM_CLASS stand in. One trap spans the whole walk.
void MCWinList::reset() {
    items_.clear();
    managed_ = false;
    Display* d = display();
    if (!d) return;
    ErrorTrap trap(d);
    std::vector<unsigned long> windows;
    managed_ = managedList(d, "_NET_CLIENT_LIST", &windows);
    if (!managed_) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) && children) {
            for (unsigned int i = 0; i < n; ++i) {
                bool hasClass = false;
                (void)classOf(d, children[i], &hasClass);
                if (hasClass && viewable(d, children[i])) windows.push_back(children[i]);
            }
            XFree(children);
        }
    }
    for (unsigned long w : windows) {
        bool hasClass = false;
        tagMCWin item;
        item.window = w;
        item.windowClass = classOf(d, w, &hasClass);
        // The raw title is cut to 200 bytes before cutTitle.
        item.title = cutTitle(titleOf(d, w).substr(0, 200));
        item.processID = pidOf(d, w);
        item.exe = exeOf(d, w, item.processID);
        // Any failed query for this window set the flag; clearing it keeps the next window from
        // being dropped as well.
        if (gXError) {  // closed while read
            gXError = 0;
            continue;
        }
        items_.push_back(std::move(item));
    }
}

// An exact window match wins first; otherwise root children are compared, so a descendant or frame
// of a listed window finds it. Each element gets its own trap, so one vanished window does not
// fail the rest.
const tagMCWin* MCWinList::scanHwnd(uintptr_t window) const {
    Display* d = display();
    if (!d || window == 0) return nullptr;
    Window top = 0;
    {
        ErrorTrap trap(d);
        top = topLevel(d, Window(window));
        if (trap.failed()) return nullptr;
    }
    for (const tagMCWin& w : items_) {
        if (w.window == window) return &w;
        ErrorTrap trap(d);
        const Window other = topLevel(d, Window(w.window));
        if (!trap.failed() && other == top) return &w;
    }
    return nullptr;
}

const tagMCWin* MCWinList::scanProcessID(uint32_t pid) const {
    // pid 0 stands for no process and never matches.
    for (const tagMCWin& w : items_)
        if (w.processID == pid && pid != 0) return &w;
    return nullptr;
}

// Only file names are compared, so programs of the same name in different directories match alike;
// "unknown" entries are skipped.
const tagMCWin* MCWinList::scanExe(const std::string& path) const {
    const std::string name = fileNameOf(path);
    if (name.empty()) return nullptr;
    for (const tagMCWin& w : items_)
        if (w.exe != "unknown" && fileNameOf(w.exe) == name) return &w;
    return nullptr;
}

// Exact, case-sensitive match on the cut title; the first one wins.
const tagMCWin* MCWinList::scanName(const std::string& title) const {
    for (const tagMCWin& w : items_)
        if (w.title == title) return &w;
    return nullptr;
}

// The window's root child, 0 when it is gone or there is no display.
uintptr_t getTopFocus(uintptr_t window) {
    Display* d = display();
    if (!d || window == 0) return 0;
    ErrorTrap trap(d);
    const Window top = topLevel(d, Window(window));
    return trap.failed() ? 0 : top;
}

// An unviewable window is mapped and raised first. With a window manager (_NET_SUPPORTING_WM_CHECK
// set) a _NET_ACTIVE_WINDOW request goes to the root with the redirect masks so the manager acts
// on it. Without one the window is raised and, once the sync shows it viewable, given the input
// focus, which X refuses to an unviewable window.
bool setActFocus(uintptr_t window) {
    Display* d = display();
    if (!d || window == 0) return false;
    ErrorTrap trap(d);
    if (!viewable(d, Window(window))) {
        XMapRaised(d, Window(window));
    }
    std::vector<unsigned long> check;
    const bool wm = property(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTING_WM_CHECK"),
                             XA_WINDOW, &check, nullptr) &&
                    !check.empty();
    if (wm) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(window);
        e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: we act for the user
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        XMapRaised(d, Window(window));
        XSync(d, False);
        if (viewable(d, Window(window)))
            XSetInputFocus(d, Window(window), RevertToParent, CurrentTime);
    }
    return !trap.failed();
}

// A zero _NET_ACTIVE_WINDOW counts as unset and falls through to the X input focus, where
// PointerRoot and None mean no window.
uintptr_t activeWindow() {
    Display* d = display();
    if (!d) return 0;
    ErrorTrap trap(d);
    std::vector<unsigned long> v;
    if (property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW, &v, nullptr) &&
        !v.empty() && v[0] != 0)
        return v[0];
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == PointerRoot || focus == None) return 0;
    const Window top = topLevel(d, focus);
    return trap.failed() ? 0 : top;
}

// Uses _NET_CLIENT_LIST_STACKING, else the root's viewable children in XQueryTree's order;
// starting the loop at 1 makes the bottom window and an unlisted one give 0.
uintptr_t lastFocus(uintptr_t window) {
    Display* d = display();
    if (!d || window == 0) return 0;
    ErrorTrap trap(d);
    std::vector<unsigned long> stack;
    if (!managedList(d, "_NET_CLIENT_LIST_STACKING", &stack)) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) && children) {
            for (unsigned int i = 0; i < n; ++i)
                if (viewable(d, children[i])) stack.push_back(children[i]);
            XFree(children);
        }
    }
    // Bottom to top: the one below is the one before.
    for (size_t i = 1; i < stack.size(); ++i)
        if (stack[i] == window) return stack[i - 1];
    return 0;
}

// max counts bytes of the converted title; a vanished window gives "".
std::string windowTitle(uintptr_t window, size_t max) {
    Display* d = display();
    if (!d || window == 0) return {};
    ErrorTrap trap(d);
    std::string t = titleOf(d, Window(window));
    if (trap.failed()) return {};
    return t.substr(0, max);
}

// The class is cut to 50 bytes before getSign; 0 without a display, for a null window or for one
// that is gone.
uint32_t signWinClass(uintptr_t window) {
    Display* d = display();
    if (!d || window == 0) return 0;
    ErrorTrap trap(d);
    std::string c = classOf(d, Window(window));
    if (trap.failed()) return 0;
    return getSign(c.substr(0, 50));
}

// The pid and the executable are read under one trap; any X error during them gives "unknown".
std::string windowExecutable(uintptr_t window) {
    Display* d = display();
    if (!d || window == 0) return "unknown";
    ErrorTrap trap(d);
    const uint32_t pid = pidOf(d, Window(window));
    std::string exe = exeOf(d, Window(window), pid);
    return trap.failed() ? "unknown" : exe;
}

}  // namespace qv
