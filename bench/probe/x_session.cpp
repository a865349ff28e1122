#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace tarvik::bench {

namespace {

// Windows of other clients may go away between the listing and the question about them; Xlib's default
// handler would end the probe on the BadWindow that follows. Xlib takes only a process-wide function here.
int ignore_x_error(Display* /*display*/, XErrorEvent* /*error*/) {
    return 0;
}

}  // namespace

XSession::XSession() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
    XSetErrorHandler(ignore_x_error);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        throw std::runtime_error("the X server has no XTest extension");
    }
}

XSession::~XSession() {
    XCloseDisplay(display_);
}

void XSession::key(const std::string& name, bool down) {
    const KeySym symbol = XStringToKeysym(name.c_str());
    // Code 0 stands for both an unknown name and a keysym that no key on the current layout
    // produces.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0) throw std::runtime_error("no key named " + name);
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    // XSync flushes the request and waits until the server has processed it; otherwise the event
    // could sit in Xlib's buffer.
    XSync(display_, False);
}

void XSession::move(int dx, int dy) {
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    XFlush(display_);
}

namespace {

// One CARDINAL property of a window, or -1 when it has none.
long cardinal_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        // Xlib hands 32-bit property items back as an array of long, even where long has 64 bits.
        value = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return value;
}

}  // namespace

bool XSession::has_visible_window(pid_t pid) {
    const Atom client_list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // The length counts 32-bit units, so at most the first 1024 windows are read.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), client_list, 0, 1024, False, XA_WINDOW,
                           &type, &format, &count, &left, &data) == Success &&
        data != nullptr) {
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            // A window without the pid property yields -1 and matches no real process. Attributes
            // are asked for only after the pid matches, and a window that has vanished by then
            // makes that call return zero.
            found = cardinal_property(display_, windows[i], wm_pid) == pid &&
                    XGetWindowAttributes(display_, windows[i], &attributes) &&
                    attributes.map_state == IsViewable;
        }
    }
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace tarvik::bench
