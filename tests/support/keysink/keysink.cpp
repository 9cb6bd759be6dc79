// A window that takes the keyboard and writes each key event it gets to its standard output, one
// line each: "press <keycode> <keysym name> <text>" or "release <keycode> <keysym name>", the
// text being what the key types (hexadecimal UTF-8, "-" for none). A dead key and the key after
// it type nothing themselves: what they compose follows as "text <text>". It starts with "ready
// <window> <pid> <folder>" and its arguments, once it has the keyboard. Tests type into it and read
// what arrived.
//
//   keysink [args...]      title "Key sink - test", class "KeySink"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetLocaleModifiers("@im=none");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "keysink: no display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 200, 100, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "Key sink - test");
    XClassHint classHint{const_cast<char*>("keysink"), const_cast<char*>("KeySink")};
    XSetClassHint(display, window, &classHint);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);

    XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
    XIC ic = im ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                            window, XNFocusWindow, window, nullptr)
                : nullptr;
    if (ic) XSetICFocus(ic);
    XMapRaised(display, window);

    bool ready = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None)) {
            if (event.type == KeyPress) {
                // Taken by the input method (a dead key, or the key it composes with): reported
                // with no text; what it composes comes after as a "text" line.
                const int level = (event.xkey.state & ShiftMask) ? 1 : 0;
                const KeySym keysym = XkbKeycodeToKeysym(display, event.xkey.keycode, 0, level);
                const char* name = XKeysymToString(keysym);
                std::printf("press %u %s -\n", event.xkey.keycode, name ? name : "NoSymbol");
                std::fflush(stdout);
            }
            continue;
        }
        switch (event.type) {
            case MapNotify:
                if (!ready) {
                    XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    XSync(display, False);
                    char folder[4096] = "";
                    if (!getcwd(folder, sizeof folder)) std::strcpy(folder, "?");
                    std::printf("ready %lu %ld %s", window, pid, folder);
                    for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
                    std::printf("\n");
                    std::fflush(stdout);
                    ready = true;
                }
                break;
            case KeyPress: {
                char text[64] = "";
                KeySym keysym = NoSymbol;
                Status status = 0;
                int n =
                    ic ? Xutf8LookupString(ic, &event.xkey, text, sizeof text - 1, &keysym, &status)
                       : XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
                if (n < 0) n = 0;
                if (keysym == NoSymbol && n > 0)  // the input method gave its composed text alone
                    keysym = XLookupKeysym(&event.xkey, (event.xkey.state & ShiftMask) ? 1 : 0);
                if (keysym == NoSymbol && n == 0 && event.xkey.keycode != 0) {
                    // A key bound a moment ago, before this client's keymap learnt of it: ask the
                    // server.
                    int per = 0;
                    KeySym* map = XGetKeyboardMapping(display, event.xkey.keycode, 1, &per);
                    if (map) {
                        keysym = map[0];
                        XFree(map);
                    }
                    unsigned long cp = 0;
                    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
                        cp = keysym;
                    else if (keysym == XK_EuroSign)
                        cp = 0x20ac;
                    else if ((keysym & 0xff000000) == 0x01000000)
                        cp = keysym & 0xffffff;
                    if (cp >= 0x800) {
                        text[n++] = char(0xe0 | (cp >> 12));
                        text[n++] = char(0x80 | ((cp >> 6) & 0x3f));
                        text[n++] = char(0x80 | (cp & 0x3f));
                    } else if (cp >= 0x80) {
                        text[n++] = char(0xc0 | (cp >> 6));
                        text[n++] = char(0x80 | (cp & 0x3f));
                    } else if (cp) {
                        text[n++] = char(cp);
                    }
                }
                std::string hex;
                for (int i = 0; i < n; ++i) {
                    char byte[4];
                    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(text[i]));
                    hex += byte;
                }
                const char* name = XKeysymToString(keysym);
                if (event.xkey.keycode == 0)  // the input method's composed text
                    std::printf("text %s\n", hex.empty() ? "-" : hex.c_str());
                else
                    std::printf("press %u %s %s\n", event.xkey.keycode, name ? name : "NoSymbol",
                                hex.empty() ? "-" : hex.c_str());
                std::fflush(stdout);
                break;
            }
            case KeyRelease: {
                const KeySym keysym = XLookupKeysym(&event.xkey, 0);
                const char* name = XKeysymToString(keysym);
                std::printf("release %u %s\n", event.xkey.keycode, name ? name : "NoSymbol");
                std::fflush(stdout);
                break;
            }
            case MappingNotify:  // a program bound a spare key for a moment, as typing tools do
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case ClientMessage:
                if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                    XCloseDisplay(display);
                    return 0;
                }
                break;
            default:
                break;
        }
    }
}
