#include "x11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace parlo {

X11Connection::~X11Connection() {
    if (display_) XCloseDisplay(display_);
}

Display* X11Connection::open() {
    if (display_) return display_;
    // Asked before the connection is shared, so no other thread ever talks on it.
    if (Display* opened = XOpenDisplay(nullptr)) {
        hasInputExtensions_ = offersInputExtensions(opened);
        display_ = opened;
    }
    return display_;
}

Display* X11Connection::display() {
    std::lock_guard lock(mutex_);
    return open();
}

bool X11Connection::hasInputExtensions() {
    std::lock_guard lock(mutex_);
    return open() && hasInputExtensions_;
}

bool X11Connection::offersInputExtensions(Display* display) {
    int opcode = 0, event = 0, error = 0;
    bool ok = XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    if (ok) {
        // The key monitor needs raw events on the root window, which arrived with XInput 2.2.
        int major = 2, minor = 2;
        ok = XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
    }
    if (ok) {
        int major = 0, minor = 0;
        ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    }
    return ok;
}

}  // namespace parlo
