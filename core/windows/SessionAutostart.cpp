#include "windows/SessionAutostart.h"

#include "identity/PlatformTerms.h"

#include <sstream>

namespace parlo {

namespace {

struct Session {
    const char* name;    // as XDG_CURRENT_DESKTOP names it
    const char* shown;   // as the user knows it
    const char* line;    // the line that starts Parlo
    const char* config;  // the file it goes in
};

constexpr Session withoutAutostart[] = {
    {"sway", "sway", "exec parlo start", "~/.config/sway/config"},
    {"Hyprland", "Hyprland", "exec-once = parlo start", "~/.config/hypr/hyprland.conf"},
    {"i3", "i3", "exec --no-startup-id parlo start", "~/.config/i3/config"},
};

}  // namespace

std::optional<std::string> SessionAutostart::instead(const char* currentDesktop) {
    if (!currentDesktop) return std::nullopt;
    std::istringstream names(currentDesktop);
    for (std::string name; std::getline(names, name, ':');)
        for (const Session& session : withoutAutostart)
            if (name == session.name)
                return std::string(session.shown) + " does not start applications at login by itself: add the line " +
                       session.line + " to " + session.config + " to start Parlo with it.";
    return std::nullopt;
}

std::string SessionAutostart::whereParloLives(const char* currentDesktop) {
    const std::string usual = PlatformTerms::current().whereParloLives;
    const auto other = instead(currentDesktop);
    if (!other) return usual;
    // The usual line's first half, where Parlo lives, stays; its promise about the login does not.
    const auto promise = usual.find(" and starts when you log in.");
    return (promise == std::string::npos ? usual : usual.substr(0, promise) + ".") + " " + *other;
}

}  // namespace parlo
