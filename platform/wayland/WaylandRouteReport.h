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
    struct Facts {
        std::function<std::size_t()> keyboards;               // readable keyboard devices now
        std::function<std::optional<HotkeyConfig>()> hotkey;  // the configured hotkey; none: not known
        bool pttReceiver = false;                             // `parlo ptt` reaches us over the session bus
        // Where the desktop's shortcut portal is asked: the key it assigned; absent: none (yet).
        std::function<std::optional<std::string>()> desktopShortcut;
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

private:
    Facts facts_;
};

}  // namespace parlo
