#pragma once

#include <optional>
#include <string>

namespace parlo::app {

enum class DesktopSession { x11, wayland };

// Which desktop's backends the start builds: PARLO_DESKTOP=x11|wayland when set, else Wayland
// wherever WAYLAND_DISPLAY is set, else X11. Absent, with the reason, for any other PARLO_DESKTOP.
std::optional<DesktopSession> chooseDesktopSession(const char* parloDesktop, const char* waylandDisplay,
                                                   std::string& error);
// A Wayland session, where X clients (and so an X11 start's keys and pastes) run under XWayland:
// WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland.
bool isWaylandSession(const char* waylandDisplay, const char* sessionType);

}  // namespace parlo::app
