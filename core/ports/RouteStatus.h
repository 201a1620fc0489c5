#pragma once

#include "ports/FiringKey.h"

#include <optional>
#include <string>
#include <vector>

namespace parlo {

// How one side of a dictation reaches across the desktop: the hotkey reaching Parlo (a key grab,
// the keyboard devices, a compositor binding running `parlo ptt`), or the text reaching the focused
// application. A route that works has a name; one that does not says what would make it work.
// Each backend reports its own, so the status command, Settings and the welcome say the same.
struct RouteStatus {
    std::string name;     // "evdev (2 keyboards)"; empty: this route does not work
    std::string missing;  // what the user can do about it; empty when it works

    bool works() const { return !name.empty(); }
    // The name, or "none: " and what is missing.
    std::string summary() const { return works() ? name : "none: " + missing; }

    // The working routes together, or, when none works, everything that is missing ("add
    // yourself to the input group, or bind parlo ptt in your compositor").
    static RouteStatus either(const std::vector<RouteStatus>& routes);
    friend bool operator==(const RouteStatus&, const RouteStatus&) = default;
};

// The routes the desktop backends serve now, asked whenever they are shown.
class RouteReport {
public:
    virtual ~RouteReport() = default;
    virtual RouteStatus hotkeyRoute() = 0;
    virtual RouteStatus pasteRoute() = 0;
    // The key that fires and its route, in one line for `parlo status`: "F5 through evdev (1
    // keyboard)", or "none for F5: " and what is missing. `configured` names Parlo's own hotkey
    // setting; `pttCalled` whether `parlo ptt` has reached the running copy (absent: no copy asked).
    virtual std::string firingHotkey(const std::string& configured, std::optional<bool> pttCalled);
    // The same key for the welcome and the menu: `configured` where Parlo's own key fires.
    virtual FiringKey firingKey(const std::string& configured, bool pttCalled);
    // Whether the key that fires is Parlo's own setting (not a shortcut the desktop or the
    // compositor owns): only then do warnings about that key concern the user.
    virtual bool firesConfiguredHotkey() { return true; }
};

}  // namespace parlo
