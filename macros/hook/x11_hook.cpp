#include "macros/hook/x11_hook.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

#include "macros/hook/key_layout.h"

namespace qv {

namespace {

// Errors on the library's own connection are expected (a window gone between two calls) and
// only noted; those of any other Xlib connection go to the handler that was there before.
Display* gOwnDisplay = nullptr;
int gLastError = 0;
XErrorHandler gPreviousHandler = nullptr;

int trapErrors(Display* display, XErrorEvent* event) {
    if (display == gOwnDisplay) {
        gLastError = event->error_code;
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

constexpr auto kStaleFake = std::chrono::seconds(2);

}  // namespace

struct X11Hook::Impl {
    Display* display = nullptr;
    int xiOpcode = 0;
    int minKeycode = 8, maxKeycode = 255;
    struct Fake {
        int keycode;
        bool down;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Fake> fakes;  // sent, their raw events not yet seen
    std::vector<RawKey> keys;
    std::vector<int> spares;              // keycodes without symbols
    std::map<uint32_t, int> boundSpares;  // keysym -> keycode
    size_t nextSpare = 0;
};

std::unique_ptr<X11Hook> X11Hook::open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    int event, error, major = 2, minor = 0;
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XQueryExtension(display, "XInputExtension", &impl->xiOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success ||
        !XTestQueryExtension(display, &event, &error, &major, &minor) ||
        !XkbQueryExtension(display, nullptr, nullptr, nullptr, &xkbMajor, &xkbMinor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    static std::once_flag handlerOnce;
    std::call_once(handlerOnce, [] { gPreviousHandler = XSetErrorHandler(trapErrors); });
    gOwnDisplay = display;

    XDisplayKeycodes(display, &impl->minKeycode, &impl->maxKeycode);
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask events{XIAllMasterDevices, sizeof(mask), mask};
    XISelectEvents(display, DefaultRootWindow(display), &events, 1);

    // Spare keycodes: those the keymap leaves without any symbol.
    int perKeycode = 0;
    const int count = impl->maxKeycode - impl->minKeycode + 1;
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(impl->minKeycode), count, &perKeycode);
    if (map) {
        for (int i = count - 1; i >= 0; --i) {
            bool empty = true;
            for (int j = 0; j < perKeycode; ++j)
                empty = empty && map[i * perKeycode + j] == NoSymbol;
            if (empty) impl->spares.push_back(impl->minKeycode + i);
        }
        XFree(map);
    }
    XSync(display, False);
    return std::unique_ptr<X11Hook>(new X11Hook(std::move(impl)));
}

X11Hook::X11Hook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Hook::~X11Hook() {
    releaseSpares();
    if (gOwnDisplay == impl_->display) gOwnDisplay = nullptr;
    XCloseDisplay(impl_->display);
}

int X11Hook::fd() const {
    return ConnectionNumber(impl_->display);
}

void X11Hook::readLayout() {
    Display* d = impl_->display;
    XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return;
    KeyLayout layout;
    // A keymap loaded meanwhile (a layout switch) drops our bindings and may use our spares.
    std::map<uint32_t, int> stillBound;
    impl_->spares.clear();
    for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
        const bool empty =
            XkbKeyNumGroups(xkb, kc) < 1 || XkbKeySymEntry(xkb, kc, 0, 0) == NoSymbol;
        const uint32_t first = empty ? 0 : static_cast<uint32_t>(XkbKeySymEntry(xkb, kc, 0, 0));
        auto bound = impl_->boundSpares.find(first);
        const bool ours = bound != impl_->boundSpares.end() && bound->second == kc;
        if (ours) stillBound[first] = kc;
        if (empty || ours) impl_->spares.push_back(kc);
    }
    impl_->boundSpares = std::move(stillBound);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        if (XkbKeyNumGroups(xkb, kc) < 1) continue;
        const int width = XkbKeyGroupWidth(xkb, kc, 0);
        std::array<uint32_t, 4> syms{};
        for (int level = 0; level < width && level < 4; ++level)
            syms[level] = static_cast<uint32_t>(XkbKeySymEntry(xkb, kc, level, 0));
        layout.addKey(kc - 8, syms);
    }
    XkbFreeKeyboard(xkb, 0, True);
    setCurrentLayout(std::move(layout));
}

void X11Hook::fakeKey(int keycode, bool down) {
    if (keycode < impl_->minKeycode || keycode > impl_->maxKeycode) return;
    XTestFakeKeyEvent(impl_->display, static_cast<unsigned>(keycode), down ? True : False,
                      CurrentTime);
    impl_->fakes.push_back({keycode, down, std::chrono::steady_clock::now()});
    XFlush(impl_->display);
}

int X11Hook::bindKeysym(uint32_t keysym, bool* fresh) {
    *fresh = false;
    if (keysym == 0) return 0;
    int keycode;
    auto bound = impl_->boundSpares.find(keysym);
    if (bound != impl_->boundSpares.end()) {
        keycode = bound->second;
    } else {
        if (impl_->spares.empty()) return 0;
        // Spares are taken in turn, so a keycode is bound anew only after the others: a
        // program reads its key with the mapping of that moment, which it learns in order.
        keycode = impl_->spares[impl_->nextSpare++ % impl_->spares.size()];
        for (auto it = impl_->boundSpares.begin(); it != impl_->boundSpares.end(); ++it) {
            if (it->second == keycode) {
                impl_->boundSpares.erase(it);
                break;
            }
        }
        KeySym sym = keysym;
        XChangeKeyboardMapping(impl_->display, keycode, 1, &sym, 1);
        XSync(impl_->display, False);
        impl_->boundSpares[keysym] = keycode;
        *fresh = true;
    }
    return keycode;
}

void X11Hook::releaseSpares() {
    if (impl_->boundSpares.empty()) return;
    for (const auto& [keysym, keycode] : impl_->boundSpares) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(impl_->display, keycode, 1, &none, 1);
    }
    impl_->boundSpares.clear();
    XSync(impl_->display, False);
}

void X11Hook::sync() {
    XSync(impl_->display, False);
    readEvents();
}

void X11Hook::readEvents() {
    Display* d = impl_->display;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != impl_->xiOpcode) continue;
        if (!XGetEventData(d, cookie)) continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            const bool down = cookie->evtype == XI_RawKeyPress;
            const auto now = std::chrono::steady_clock::now();
            auto& fakes = impl_->fakes;
            while (!fakes.empty() && now - fakes.front().at > kStaleFake) fakes.pop_front();
            if (!fakes.empty() && fakes.front().keycode == raw->detail &&
                fakes.front().down == down)
                fakes.pop_front();
            else
                impl_->keys.push_back({raw->detail, down});
        }
        XFreeEventData(d, cookie);
    }
}

std::vector<X11Hook::RawKey> X11Hook::takeKeys() {
    readEvents();
    std::vector<RawKey> keys;
    keys.swap(impl_->keys);
    return keys;
}

uint8_t X11Hook::lockState() {
    Display* d = impl_->display;
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return 0;
    const unsigned num = XkbKeysymToModifiers(d, XK_Num_Lock);
    const unsigned scroll = XkbKeysymToModifiers(d, XK_Scroll_Lock);
    uint8_t byte = 0;
    if (num && (state.locked_mods & num)) byte |= 1;
    if (state.locked_mods & LockMask) byte |= 2;
    if (scroll && (state.locked_mods & scroll)) byte |= 4;
    return byte;
}

void X11Hook::setLockState(uint8_t state) {
    Display* d = impl_->display;
    const unsigned num = XkbKeysymToModifiers(d, XK_Num_Lock);
    const unsigned scroll = XkbKeysymToModifiers(d, XK_Scroll_Lock);
    unsigned affect = LockMask | num | scroll;
    unsigned values = 0;
    if (state & 1) values |= num;
    if (state & 2) values |= LockMask;
    if (state & 4) values |= scroll;
    XkbLockModifiers(d, XkbUseCoreKbd, affect, values & affect);
    XSync(d, False);
}

bool X11Hook::focus(unsigned long window) {
    Display* d = impl_->display;
    gLastError = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes) || gLastError ||
        attributes.map_state != IsViewable)
        return false;
    XRaiseWindow(d, window);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XSync(d, False);
    return gLastError == 0;
}

bool X11Hook::exists(unsigned long window) {
    gLastError = 0;
    XWindowAttributes attributes;
    return XGetWindowAttributes(impl_->display, window, &attributes) && gLastError == 0;
}

unsigned long X11Hook::focusedWindow() {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(impl_->display, &window, &revert);
    return window;
}

}  // namespace qv
