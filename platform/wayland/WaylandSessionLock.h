#pragma once

#include <functional>
#include <optional>
#include <string>

namespace parlo {

// Whether the session is locked, on Wayland, where no client can see that a locker holds the
// keyboard: the session's screen saver over the bus, then the login manager's LockedHint. Either
// one saying "locked" wins. When neither answers the screen is taken as unlocked (the compositor
// gives a locked session's keys to the locker, not to bindings or the focused window) and that is
// said once. Asked at the hotkey's release, before the clipboard is touched and before the paste.
class WaylandSessionLock {
public:
    // Locked, unlocked, or absent: this source cannot tell.
    using Query = std::function<std::optional<bool>()>;

    WaylandSessionLock(Query screenSaver, Query lockedHint, std::function<void(const std::string&)> warn);

    bool isLocked();

private:
    Query screenSaver_;
    Query lockedHint_;
    std::function<void(const std::string&)> warn_;
    bool toldUnknown_ = false;
};

}  // namespace parlo
