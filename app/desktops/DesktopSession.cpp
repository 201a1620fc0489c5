/*
 * Reads environment strings into a session choice; every null pointer counts as unset.
 */
#include "DesktopSession.h"

#include <string_view>

namespace parlo::app {

std::optional<DesktopSession> chooseDesktopSession(const char* parloDesktop, const char* waylandDisplay,
                                                   std::string& error) {
    // A null or empty PARLO_DESKTOP falls through to WAYLAND_DISPLAY; any other value is an error.
    const std::string_view chosen = parloDesktop ? parloDesktop : "";
    if (chosen == "x11") return DesktopSession::x11;
    if (chosen == "wayland") return DesktopSession::wayland;
    if (!chosen.empty()) {
        error = "Error: PARLO_DESKTOP must be x11 or wayland, not \"" + std::string(chosen) + "\".";
        return std::nullopt;
    }
    // An empty WAYLAND_DISPLAY counts as unset, so WAYLAND_DISPLAY="" yields x11.
    return waylandDisplay && *waylandDisplay ? DesktopSession::wayland : DesktopSession::x11;
}

bool isWaylandSession(const char* waylandDisplay, const char* sessionType) {
    return (waylandDisplay && *waylandDisplay) || (sessionType && std::string_view(sessionType) == "wayland");
}

}  // namespace parlo::app
