#include "x11/LinuxSessionLock.h"

#include "x11/X11KeyEventMonitor.h"

namespace parlo {

LinuxSessionLock::LinuxSessionLock(std::shared_ptr<X11KeyEventMonitor> monitor, ScreenSaverQuery screenSaver)
    : monitor_(std::move(monitor)), screenSaver_(std::move(screenSaver)) {}

bool LinuxSessionLock::screenSaverActive() { return screenSaver_ && screenSaver_(); }

bool LinuxSessionLock::isLocked() {
    return screenSaverActive() || (monitor_ && monitor_->keyboardGrabbedElsewhere());
}

}  // namespace parlo
