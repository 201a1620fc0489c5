#pragma once

#include <functional>
#include <memory>

namespace parlo {

class X11Connection;
class X11KeyEventMonitor;

// Whether the session is locked, for the hotkeys and the text: the session's screen saver says it
// is active, a screen locker holds the focus, or another client holds the keyboard grab (a screen
// locker grabs it; so does an open menu, and a hotkey should not act then either). Asked on the
// first key down of a hotkey press, never per repeat, and before the text goes out: one bounded
// bus call and a few X round trips. Main thread.
class LinuxSessionLock {
public:
    // Asks the screen saver (or the login manager) on a bus; the root hands in the query so this
    // layer needs no bus library of its own.
    using ScreenSaverQuery = std::function<bool()>;

    // Without a monitor the keyboard grab is not asked; without a query, the screen saver; without
    // a display, the focus.
    explicit LinuxSessionLock(std::shared_ptr<X11KeyEventMonitor> monitor = {}, ScreenSaverQuery screenSaver = {},
                              std::shared_ptr<X11Connection> display = {});

    bool isLocked();
    // False when no screen saver answers.
    bool screenSaverActive();
    // A locker maps a window over the whole screen, out of the window manager's hands, and takes
    // the focus at once; its keyboard grab may come much later, as it cannot have it while a
    // hotkey's grab is held. So the focus in such a window counts as locked, grab or not.
    bool lockerHasFocus();

private:
    std::shared_ptr<X11KeyEventMonitor> monitor_;
    ScreenSaverQuery screenSaver_;
    std::shared_ptr<X11Connection> display_;
};

}  // namespace parlo
