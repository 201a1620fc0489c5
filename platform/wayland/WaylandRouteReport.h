#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "keys/HotkeyConfig.h"
#include "ports/RouteStatus.h"

namespace parlo {

// The routes of a Wayland session: the hotkey through the keyboard devices (evdev) or through a
// compositor binding that runs `parlo ptt`; the paste through a data-control clipboard and a
// virtual keyboard, or on GNOME and KDE the keys (and, where Start enabled it, the clipboard) through the RemoteDesktop portal. Built from what the running copy holds, or from what `parlo status` can probe.
class WaylandRouteReport : public RouteReport {
public:
    // How far the desktop's shortcut portal has come, where it is asked.
    enum class ShortcutPortal { asking, answered, absent };

    struct Facts {
        std::function<std::size_t()> keyboards;               // readable keyboard devices now
        std::function<std::optional<HotkeyConfig>()> hotkey;  // the configured hotkey; none: not known
        bool pttReceiver = false;                             // `parlo ptt` reaches us over the session bus
        // The key the compositor binds to `parlo ptt`, asked only for the key that fires; absent: not known.
        std::function<std::optional<std::string>()> pttBinding;
        // Where the desktop's shortcut portal is asked: the key it assigned; absent: none (yet).
        std::function<std::optional<std::string>()> desktopShortcut;
        // Beside it: whether the portal is still asked, has answered, or turned out to have no
        // shortcuts to offer (the desktop's shortcut then serves no key); null: answered.
        std::function<ShortcutPortal()> shortcutPortal;
        std::string dataControl;  // the clipboard route (data control, or the X clipboard); empty: none
        bool virtualKeyboard = false;
        // Set where the keys go through the desktop's RemoteDesktop portal: whether the user allowed it.
        std::function<bool()> portalKeysAllowed;
        // Set where the text may go through the session's Clipboard portal: whether the desktop enabled it.
        std::function<bool()> portalClipboard;
        // Beside it, while they are not allowed: why the desktop refuses them and what to do; empty,
        // or null: it is still asking.
        std::function<std::string()> portalKeysRefused;
        std::function<bool()> connected;                      // the compositor still answers; none: yes
    };

    explicit WaylandRouteReport(Facts facts) : facts_(std::move(facts)) {}

    RouteStatus hotkeyRoute() override;
    RouteStatus pasteRoute() override;
    std::string firingHotkey(const std::string& configured, std::optional<bool> pttCalled) override;
    FiringKey firingKey(const std::string& configured, bool pttCalled) override;
    bool firesConfiguredHotkey() override { return evdevRoute().works(); }

private:
    RouteStatus evdevRoute() const;

    Facts facts_;
};

}  // namespace parlo
