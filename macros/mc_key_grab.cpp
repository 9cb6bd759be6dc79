#include "macros/mc_key_grab.h"

#include <X11/Xlib.h>

#include "macros/hook/key_layout.h"

namespace qv {

namespace {

int gGrabError = 0;
int trapGrabError(Display*, XErrorEvent* e) {
    gGrabError = e->error_code;
    return 0;
}

}  // namespace

struct MCKeyGrab::Impl {
    Display* display = nullptr;
    struct Grab {
        int keycode;
        unsigned int modifiers;
    };
    std::vector<Grab> grabs;
};

std::unique_ptr<MCKeyGrab> MCKeyGrab::open() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::unique_ptr<MCKeyGrab> g(new MCKeyGrab);
    g->impl_ = std::make_unique<Impl>();
    g->impl_->display = d;
    return g;
}

MCKeyGrab::~MCKeyGrab() {
    ungrab();
    if (impl_ && impl_->display) XCloseDisplay(impl_->display);
}

int MCKeyGrab::fd() const {
    return ConnectionNumber(impl_->display);
}

void MCKeyGrab::ungrab() {
    if (!impl_ || !impl_->display) return;
    Display* d = impl_->display;
    for (const Impl::Grab& g : impl_->grabs)
        XUngrabKey(d, g.keycode, g.modifiers, DefaultRootWindow(d));
    impl_->grabs.clear();
    XSync(d, False);
}

void MCKeyGrab::grab(const std::vector<MCErec>& keys) {
    ungrab();
    Display* d = impl_->display;
    XSync(d, False);
    gGrabError = 0;
    auto old = XSetErrorHandler(trapGrabError);
    for (const MCErec& k : keys) {
        const LayoutKey* key = currentLayout().byVirtualKey(k.key.virtualKey, k.key.scanCode);
        if (!key) continue;
        const int keycode = key->evdev + 8;
        unsigned int base = 0;
        if (k.shift) base |= ShiftMask;
        if (k.ctrl) base |= ControlMask;
        if (k.alt) base |= Mod1Mask;
        for (unsigned int extra :
             {0u, unsigned(Mod2Mask), unsigned(LockMask), unsigned(Mod2Mask | LockMask)}) {
            XGrabKey(d, keycode, base | extra, DefaultRootWindow(d), False, GrabModeAsync,
                     GrabModeAsync);
            impl_->grabs.push_back({keycode, base | extra});
        }
    }
    XSync(d, False);  // a key another program grabbed already is left to it
    XSetErrorHandler(old);
}

std::vector<MCErec> MCKeyGrab::takePresses() {
    std::vector<MCErec> out;
    Display* d = impl_->display;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress) continue;
        const unsigned int state = e.xkey.state;
        const LayoutKey* key = currentLayout().byScanCode(int(e.xkey.keycode) - 8);
        if (!key) continue;
        MCErec rec;
        rec.key = MCSsmg{kMsgKeyDown, key->virtualKey, uint8_t(e.xkey.keycode - 8), 1};
        rec.shift = (state & ShiftMask) ? 1 : 0;
        rec.ctrl = (state & ControlMask) ? 1 : 0;
        rec.alt = (state & Mod1Mask) ? 1 : 0;
        out.push_back(rec);
    }
    return out;
}

}  // namespace qv
