#pragma once

#include <string>

namespace parlo {

// What the application needs to know about the X session before it starts its event loop.
struct X11Session {
    // True when the display named by DISPLAY accepts a connection.
    static bool canOpenDisplay();
    // True on a Wayland session, where X clients (and so our keys and pastes) run under XWayland.
    static bool isWaylandSession();
};

}  // namespace parlo
