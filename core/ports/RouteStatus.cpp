/*
 * Joins route statuses and builds the status and welcome reports from the hotkey route alone. The
 * pttCalled arguments are ignored by these default versions.
 */
#include "ports/RouteStatus.h"

namespace parlo {

RouteStatus RouteStatus::either(const std::vector<RouteStatus>& routes) {
    RouteStatus joined;
    for (const RouteStatus& route : routes) {
        // Working names join with ", ": "evdev" and "key grab" give "evdev, key grab".
        if (route.works()) joined.name += (joined.name.empty() ? "" : ", ") + route.name;
        else if (!route.missing.empty()) joined.missing += (joined.missing.empty() ? "" : ", or ") + route.missing;
    }
    // Any working route wins: missing text gathered from failing routes is dropped.
    if (joined.works()) joined.missing.clear();
    return joined;
}

std::string RouteReport::firingHotkey(const std::string& configured, std::optional<bool>) {
    const RouteStatus route = hotkeyRoute();
    // Configured "F5" and route "evdev (1 keyboard)" give "F5 through evdev (1 keyboard)".
    return route.works() ? configured + " through " + route.name : "none for " + configured + ": " + route.missing;
}

FiringKey RouteReport::firingKey(const std::string& configured, bool) {
    const RouteStatus route = hotkeyRoute();
    return route.works() ? FiringKey{configured, {}} : FiringKey{{}, route.missing};
}

}  // namespace parlo
