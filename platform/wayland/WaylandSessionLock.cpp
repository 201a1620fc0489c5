#include "WaylandSessionLock.h"

namespace parlo {

WaylandSessionLock::WaylandSessionLock(Query screenSaver, Query lockedHint, std::function<void(const std::string&)> warn)
    : screenSaver_(std::move(screenSaver)), lockedHint_(std::move(lockedHint)), warn_(std::move(warn)) {}

bool WaylandSessionLock::isLocked() {
    const std::optional<bool> saver = screenSaver_ ? screenSaver_() : std::nullopt;
    if (saver.value_or(false)) return true;
    // A screen saver that says "inactive" may not be the locker: the login manager may still know.
    const std::optional<bool> hint = lockedHint_ ? lockedHint_() : std::nullopt;
    if (hint.value_or(false)) return true;
    if (!saver && !hint && !toldUnknown_ && warn_) {
        warn_("neither a screen saver nor the login manager says whether the screen is locked; Parlo takes it "
              "as unlocked.");
        toldUnknown_ = true;
    }
    return false;
}

}  // namespace parlo
