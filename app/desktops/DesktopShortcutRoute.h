#pragma once

#include "DesktopHotkey.h"
#include "keys/HotkeyConfig.h"
#include "wayland/WaylandRouteReport.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlo {
class GlobalShortcutsKeyMonitor;
}

namespace parlo::app {

// The desktop's shortcut portal as the hotkey's route, where no keyboard is readable: the desktop
// assigns the push-to-talk key. The one reader of the portal's state, for everything said of it:
// the windows, the menu, the route report, the start's and `parlo status`'s "Hotkey:" line, and
// "Ready.", which waits for the portal's first answer. Main thread.
class DesktopShortcutRoute {
public:
    explicit DesktopShortcutRoute(std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut);
    ~DesktopShortcutRoute();
    DesktopShortcutRoute(const DesktopShortcutRoute&) = delete;
    DesktopShortcutRoute& operator=(const DesktopShortcutRoute&) = delete;

    std::shared_ptr<GlobalShortcutsKeyMonitor> monitor() const { return shortcut_; }
    // The key the desktop assigned; absent: none (yet).
    std::optional<std::string> trigger() const;
    // How far the portal has come, as the route report tells it.
    WaylandRouteReport::ShortcutPortal progress() const;
    // Where the hotkey comes from now, in one line ("Hotkey: …").
    std::string hotkeyLine() const;
    // Runs the task once the portal has answered: at once, or then (or after a patience).
    void whenReady(std::function<void()> task);
    // Runs after each change of the desktop's answer has been said.
    void watch(std::function<void()> changed) { watchers_.push_back(std::move(changed)); }

    // The desktop's shortcut as the windows show it in the shortcut recorder's place.
    static DesktopHotkey desktopHotkeyOf(std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut);
    // Why the hotkey cannot be the desktop's shortcut, and the routes that serve it anyway; absent
    // when it can be one.
    static std::optional<std::string> problem(const HotkeyConfig& hotkey);

private:
    void changed();

    std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut_;
    std::vector<std::function<void()>> watchers_;
    std::vector<std::function<void()>> waiting_;
    QObject waitContext_;  // ends the wait with the route
};

}  // namespace parlo::app
