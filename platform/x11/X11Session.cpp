/*
 * Answers two startup questions from the environment. It checks whether DISPLAY names a server
 * that accepts a connection, by opening and closing one, and whether Wayland variables mark the
 * session.
 */
#include "X11Session.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace parlo {

bool X11Session::canOpenDisplay() {
    const char* name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY fails here, before any connection is tried.
    if (!name || !*name) return false;
    Display* display = XOpenDisplay(name);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

bool X11Session::isWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (type && std::string_view(type) == "wayland");
}

}  // namespace parlo
