#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopHotkey.h"
#include "keys/HotkeyConfig.h"
#include "ports/FocusQuery.h"
#include "ports/KeyEventMonitor.h"
#include "ports/KeystrokeSender.h"
#include "ports/MainQueue.h"
#include "ports/PermissionServices.h"
#include "ports/TextInsertionPasteboard.h"
#include "ports/RouteStatus.h"

#include <QObject>

namespace parlo {
class GlobalShortcutsKeyMonitor;
class PortalRemoteDesktop;
}

namespace parlo::app {

// The backends of a Wayland session, each present only where the compositor or the machine offers
// it: the data-control clipboard and primary selection, the virtual keyboard, the evdev hotkey. On
// GNOME and KDE, which offer no virtual keyboard, the paste keys go through the RemoteDesktop portal,
// and on GNOME, which offers no data control, the text through the X clipboard it bridges.
struct WaylandDesktopParts {
    std::shared_ptr<TextInsertionPasteboard> clipboard;
    std::shared_ptr<TextInsertionPasteboard> selection;
    std::shared_ptr<KeystrokeSender> keystrokeSender;
    // AT-SPI's report held against the window the compositor and XWayland call active.
    std::shared_ptr<FocusQuery> focusQuery;
    std::shared_ptr<KeyEventMonitor> keyboardRoute;  // evdev, when a keyboard is readable
    // The desktop's shortcut portal, asked where no keyboard is readable (the keyboard route serves
    // every hotkey, modifiers on their own included, and the two would report each press twice).
    std::shared_ptr<GlobalShortcutsKeyMonitor> desktopShortcut;
    std::shared_ptr<PermissionServices> permissions;
    std::shared_ptr<RouteReport> routes;
    std::shared_ptr<PortalRemoteDesktop> remoteDesktop;  // where the paste keys need the desktop's consent
    // Hands the configured hotkeys to the evdev route.
    std::function<void(std::function<std::vector<HotkeyConfig>()>)> followHotkeys;
    // One line on what the session offers, or what is missing and how to get it.
    std::string startLine;
    // The hotkey as the desktop assigned it, for the menu; absent: the configured one.
    std::optional<std::string> assignedHotkey() const;
    // Where the hotkey comes from now, in one line ("Hotkey: …"); empty when the start line said it all.
    std::string hotkeyLine() const;
    // Runs the task once the hotkey routes report keys: at once, or when the portal has answered.
    void whenHotkeyReady(std::function<void()> task);
    // Each runs after each change of the desktop's answer has been said.
    std::vector<std::function<void()>> hotkeyWatchers;
    // Runs after each change of the desktop's answer on the paste keys (the RemoteDesktop consent).
    std::function<void()> consentChanged;
    // While the desktop refuses the paste keys: why, and how to be asked again; absent otherwise.
    // Main thread.
    std::optional<std::string> consentRefusal() const;
    std::vector<std::function<void()>> waitingForHotkey;
    std::unique_ptr<QObject> waitContext = std::make_unique<QObject>();  // ends the wait with these parts
    // The configured hotkeys, as the routes are told them.
    std::function<std::vector<HotkeyConfig>()> configuredHotkeys;

    // Null when no compositor answers. `connectionLost` runs on the main queue once, when the
    // compositor goes away. `pttReceiver` tells whether `parlo ptt` can reach this copy.
    static std::unique_ptr<WaylandDesktopParts> build(MainQueue& mainQueue,
                                                      std::shared_ptr<PermissionServices> desktopPermissions,
                                                      bool pttReceiver, std::function<void()> connectionLost);
    ~WaylandDesktopParts();

    // The start's line on the routes: `desktopShortcut` where the desktop's shortcut portal is asked,
    // `pasteConsent` where the paste keys wait for the desktop's consent, `clipboardRoute` the
    // clipboard beside the portal's (empty: none).
    static std::string startLineOf(RouteReport& routes, bool desktopShortcut, bool pasteConsent,
                                   const std::string& clipboardRoute);
    // What a Wayland session offers, as far as `parlo status` can probe it without a running copy:
    // the readable keyboards, the session bus, the compositor's interfaces.
    static std::unique_ptr<RouteReport> probeRoutes(std::optional<HotkeyConfig> hotkey);
    // Why the hotkey cannot be the desktop's shortcut, and the routes that serve it anyway; absent
    // when it can be one.
    static std::optional<std::string> desktopShortcutProblem(const HotkeyConfig& hotkey);
    // The warning for a hotkey just chosen, where the start would ask the desktop's shortcut portal
    // (no keyboard is readable); absent when there is nothing to say.
    static std::optional<std::string> chosenHotkeyWarning(const HotkeyConfig& hotkey);
    // The desktop's shortcut as the windows show it in the shortcut recorder's place.
    static DesktopHotkey desktopHotkeyOf(std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut);
};

}  // namespace parlo::app
