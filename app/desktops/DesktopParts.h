#pragma once

#include "DesktopHotkey.h"
#include "controller/AppDelegate.h"
#include "ports/DesktopServices.h"
#include "ports/KeyEventMonitor.h"
#include "ports/PermissionServices.h"
#include "ports/RouteStatus.h"
#include "windows/CompositorBinding.h"
#include "windows/CustomShortcut.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlo::app {

// What a session's Desktop builds for the shared wiring. Every function may be null: the session
// has no such thing, and the wiring leaves it out.
struct DesktopParts {
    // Text insertion's desktop services; the wiring adds the main queue.
    DesktopServices insertion;
    // The session's hotkey routes; the wiring adds `parlo ptt`'s.
    std::vector<std::shared_ptr<KeyEventMonitor>> keyRoutes;
    std::shared_ptr<PermissionServices> permissions;
    std::shared_ptr<RouteReport> routes;  // how the hotkey and the paste reach across the session
    std::function<bool()> sessionLocked;
    std::string startLine;  // what the session offers, said at start; empty: nothing to say
    std::function<void(std::function<void()>)> whenHotkeyReady;
    // Where the paste keys wait for the desktop's consent: asks for it (again), and what it says.
    std::function<void()> askForConsent;
    AppDelegate::Environment::Desktop::PasteConsent pasteConsent;

    // Where only a binding in the compositor's configuration can reach Parlo: what the welcome shows.
    std::optional<CompositorBinding> compositorBinding;
    // Where the desktop's own shortcuts can run `parlo ptt` and it offers no shortcut to Parlo.
    CustomShortcut customShortcut;
    // Where the desktop assigns the hotkey itself (its shortcut portal); empty: the windows record it.
    DesktopHotkey desktopHotkey;
    // Hands over a callback run after each change of the desktop's answer has been said.
    std::function<void(std::function<void()>)> watchDesktopHotkey;
};

}  // namespace parlo::app
