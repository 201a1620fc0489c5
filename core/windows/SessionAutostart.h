#pragma once

#include <optional>
#include <string>

namespace parlo {

// Whether the session starts the applications of the XDG autostart folder at login, which is where
// start at login puts Parlo's entry. Desktops do; window managers and compositors that read only
// their own configuration (sway, Hyprland, i3) start Parlo only from a line there.
struct SessionAutostart {
    // `currentDesktop`: XDG_CURRENT_DESKTOP, colon-separated names; null: not known.
    // Where the session does not run the folder: what to do instead, as one sentence.
    static std::optional<std::string> instead(const char* currentDesktop);
    // The welcome's closing line.
    static std::string whereParloLives(const char* currentDesktop);
};

}  // namespace parlo
