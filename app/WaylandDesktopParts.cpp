#include "WaylandDesktopParts.h"

#include "PortalKeystrokeSender.h"
#include "PortalRemoteDesktop.h"
#include "identity/AppIdentity.h"
#include "ports/KeyMonitorError.h"
#include "text/Diagnostics.h"
#include "wayland/EvdevKeyEventMonitor.h"
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandKeystrokeSender.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/WaylandSession.h"
#include "x11/X11SelectionPasteboard.h"

#include <QDBusConnection>

namespace parlo::app {

namespace {

std::string describe(const std::string& hotkey, const std::string& paste) { return hotkey + "; " + paste + "."; }

// What the portal's answer means for pasting, said once per change.
void reportConsent(PortalRemoteDesktop::State state) {
    using State = PortalRemoteDesktop::State;
    if (state == State::declined)
        Diagnostics::printErrorLine(
            "Warning: the desktop's permission to press the paste keys was declined, so dictations stay on the "
            "clipboard. Restart Parlo, or choose \"Allow Paste Keys…\" in its menu while it waits, to be asked again.");
    else if (state == State::unavailable)
        Diagnostics::printErrorLine(
            "Warning: the desktop's RemoteDesktop portal does not let Parlo press the paste keys, so dictations stay "
            "on the clipboard.");
}

}  // namespace

std::unique_ptr<WaylandDesktopParts> WaylandDesktopParts::build(MainQueue& mainQueue,
                                                                std::shared_ptr<PermissionServices> desktopPermissions,
                                                                bool pttReceiver,
                                                                std::function<void()> connectionLost) {
    auto session = WaylandSession::connect();
    if (!session) return nullptr;
    session->setConnectionLost([&mainQueue, connectionLost = std::move(connectionLost)] {
        mainQueue.async(connectionLost);
    });

    auto parts = std::make_unique<WaylandDesktopParts>();
    std::string clipboardRoute;
    parts->clipboard = WaylandDataControlPasteboard::create(session);
    parts->selection = WaylandDataControlPasteboard::create(session, WaylandDataControlPasteboard::Selection::primary);
    if (parts->clipboard) {
        clipboardRoute = session->dataControl()->name;
    } else if ((parts->clipboard = X11SelectionPasteboard::create())) {
        // GNOME offers no data control, but hands the X clipboard to its Wayland windows.
        clipboardRoute = "the X clipboard (XWayland)";
    }

    std::string keysRoute;
    parts->keystrokeSender = WaylandKeystrokeSender::create(session);
    if (parts->keystrokeSender) {
        keysRoute = "a virtual keyboard";
    } else {
        // GNOME and KDE press keys for others only through the portal, after the user's consent:
        // asked now, as listening starts, so no dictation waits for it.
        parts->remoteDesktop = std::make_shared<PortalRemoteDesktop>(
            QDBusConnection::sessionBus(), AppIdentity::supportDirectory() / "remote-desktop-token");
        parts->remoteDesktop->setStateChanged(&reportConsent);
        parts->remoteDesktop->start();
        parts->keystrokeSender = std::make_shared<PortalKeystrokeSender>(parts->remoteDesktop);
        keysRoute = "the RemoteDesktop portal";
    }

    std::shared_ptr<EvdevKeyEventMonitor> evdev;
    try {
        evdev = std::make_shared<EvdevKeyEventMonitor>(mainQueue);
    } catch (const KeyMonitorError&) {
    }
    const std::size_t keyboards = evdev ? evdev->keyboardCount() : 0;
    if (keyboards > 0) parts->keyboardRoute = evdev;
    parts->followHotkeys = [evdev](std::function<std::vector<HotkeyConfig>()> hotkeys) {
        if (evdev) evdev->setCurrentHotkeys(std::move(hotkeys));
    };

    std::string hotkey;
    if (keyboards > 0)
        hotkey = "Wayland: hotkey from " + std::to_string(keyboards) + " keyboard device(s)" +
                 (pttReceiver ? " and parlo ptt" : "");
    else if (pttReceiver)
        hotkey = "Wayland: hotkey through parlo ptt only (bind it in your compositor, see parlo ptt --help, or add "
                 "yourself to the input group)";
    else
        hotkey = "Wayland: no hotkey route (no session bus for parlo ptt, no readable keyboard: add yourself to the "
                 "input group)";
    std::string paste;
    if (!parts->clipboard)
        paste = "no paste: the desktop offers no clipboard Parlo can reach, dictations are kept for Copy Last "
                "Dictation";
    else
        paste = "paste through " + clipboardRoute + " and " + keysRoute;
    if (parts->remoteDesktop && parts->clipboard)
        paste += " (the desktop asks once whether Parlo may press keys: allow it so dictations are pasted)";
    parts->startLine = describe(hotkey, paste);

    const bool hasHotkeyRoute = keyboards > 0 || pttReceiver;
    const auto remote = parts->remoteDesktop;
    parts->permissions = std::make_shared<WaylandPermissionServices>(
        std::move(desktopPermissions), [hasHotkeyRoute] { return hasHotkeyRoute; },
        [clipboard = parts->clipboard, keys = parts->keystrokeSender, session, remote] {
            return clipboard && keys && session->isConnected() && (!remote || remote->isReady());
        },
        remote ? std::function<void()>([remote] { remote->start(); }) : std::function<void()>());
    return parts;
}

}  // namespace parlo::app
