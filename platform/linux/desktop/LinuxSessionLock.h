#pragma once

#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace parlo {

class X11KeyEventMonitor;

// Whether the session is locked, for the hotkeys: the session bus's screen saver says it is
// active, or another client holds the keyboard grab (a screen locker grabs it; so does an open
// menu, and a hotkey should not act then either). Asked on the first key down of a hotkey press,
// never per repeat: one bus call bounded to a quarter second and one X round trip. Main thread.
class LinuxSessionLock {
public:
    // Without a monitor only the screen saver is asked.
    explicit LinuxSessionLock(std::shared_ptr<X11KeyEventMonitor> monitor = {});
    ~LinuxSessionLock();
    LinuxSessionLock(const LinuxSessionLock&) = delete;
    LinuxSessionLock& operator=(const LinuxSessionLock&) = delete;

    bool isLocked();
    // False when no screen saver answers on the session bus.
    bool screenSaverActive();

private:
    std::shared_ptr<X11KeyEventMonitor> monitor_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace parlo
