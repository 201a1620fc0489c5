#pragma once

#include <mutex>

typedef struct _XDisplay Display;

namespace parlo {

// One connection to the X display named by DISPLAY, shared by the backends that work on the main
// thread (keystrokes, the keyboard layout, the focused window, the permission poll) instead of one
// each. Opened on first use and kept until the last user lets go; a display that cannot be opened
// is tried again on the next use. display() is for the main thread; hasInputExtensions() may be
// asked from any thread, as the setup asks it from a worker.
class X11Connection {
public:
    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Null while the display cannot be opened.
    Display* display();
    // The display is reachable and offers XInput 2.2 and XTEST. Learnt once, when the connection
    // opens: a server's extensions do not change while it runs.
    bool hasInputExtensions();

    // The extensions of any open display: XInput 2.2 (raw key events on the root window) and XTEST.
    static bool offersInputExtensions(Display* display);

private:
    Display* open();

    std::mutex mutex_;
    Display* display_ = nullptr;
    bool hasInputExtensions_ = false;
};

}  // namespace parlo
