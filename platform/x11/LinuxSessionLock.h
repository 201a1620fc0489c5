#pragma once

#include <functional>
#include <memory>

namespace parlo {

class X11KeyEventMonitor;

// Whether the session is locked, for the hotkeys: the session's screen saver says it is active,
// or another client holds the keyboard grab (a screen locker grabs it; so does an open menu, and a
// hotkey should not act then either). Asked on the first key down of a hotkey press, never per
// repeat: one bounded bus call and one X round trip. Main thread.
class LinuxSessionLock {
public:
    // Asks the screen saver on the session bus; the root hands in the query so this layer needs no
    // bus library of its own.
    using ScreenSaverQuery = std::function<bool()>;

    // Without a monitor only the screen saver is asked; without a query only the keyboard grab.
    explicit LinuxSessionLock(std::shared_ptr<X11KeyEventMonitor> monitor = {}, ScreenSaverQuery screenSaver = {});

    bool isLocked();
    // False when no screen saver answers.
    bool screenSaverActive();

private:
    std::shared_ptr<X11KeyEventMonitor> monitor_;
    ScreenSaverQuery screenSaver_;
};

}  // namespace parlo
