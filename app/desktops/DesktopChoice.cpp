/*
 * Picks the Desktop: the session choice from PARLO_DESKTOP and WAYLAND_DISPLAY settles X11 against
 * Wayland, and on Wayland the compositor's interfaces settle portal against wlroots.
 */
#include "Desktop.h"

#include "DesktopSession.h"
#include "PortalDesktop.h"
#include "WlrootsDesktop.h"
#include "X11Desktop.h"
#include "wayland/WaylandSession.h"
#include "x11/X11Connection.h"
#include "x11/X11KeyboardProbe.h"

#include <cstdlib>

namespace parlo::app {

std::unique_ptr<Desktop> chooseDesktop(std::string& error) {
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const auto session = chooseDesktopSession(std::getenv("PARLO_DESKTOP"), waylandDisplay, error);
    // An invalid PARLO_DESKTOP returns null with `error` already filled in by
    // chooseDesktopSession.
    if (!session) return nullptr;
    // X11Desktop is told whether it runs under XWayland inside a Wayland session.
    if (*session == DesktopSession::x11)
        return std::make_unique<X11Desktop>(isWaylandSession(waylandDisplay, std::getenv("XDG_SESSION_TYPE")));
    // A null compositor (none answered) skips the portal test and reaches WlrootsDesktop as null.
    auto compositor = WaylandSession::connect();
    // Where the compositor offers no virtual keyboard, its desktop presses keys only through the portal.
    if (compositor && !(compositor->virtualKeyboardManager() && compositor->seat()))
        return std::make_unique<PortalDesktop>(std::move(compositor));
    return std::make_unique<WlrootsDesktop>(std::move(compositor));
}

std::unique_ptr<KeyboardProbe> makeKeyboardProbe() {
    return std::make_unique<X11KeyboardProbe>(std::make_shared<X11Connection>());
}

}  // namespace parlo::app
