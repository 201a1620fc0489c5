#include "WaylandDesktopParts.h"

#include "PortalKeystrokeSender.h"
#include "PortalRemoteDesktop.h"
#include "identity/AppIdentity.h"
#include "keys/ShortcutFormatter.h"
#include "ports/KeyMonitorError.h"
#include "text/Diagnostics.h"
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "wayland/portal/PortalShortcutTrigger.h"

#include <QTimer>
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

// A desktop portal that has not answered by then is not waited for: `parlo ptt` serves meanwhile.
constexpr int portalPatienceMs = 30000;
const std::string otherRoutes = "bind parlo ptt in your desktop (see parlo ptt --help), or add yourself to the "
                                "input group";

// What the portal's answer means for pasting, said once per change.
void reportConsent(PortalRemoteDesktop::State state) {
    using State = PortalRemoteDesktop::State;
    if (state == State::declined)
        Diagnostics::printErrorLine(
            "Warning: the desktop's permission to press the paste keys was declined, so dictations stay on the "
            "clipboard. Choose \"Allow Paste Keys…\" in the Parlo menu to be asked again.");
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
    else parts->desktopShortcut = std::make_shared<GlobalShortcutsKeyMonitor>();
    parts->followHotkeys = [evdev, parts = parts.get()](std::function<std::vector<HotkeyConfig>()> hotkeys) {
        parts->configuredHotkeys = hotkeys;
        if (parts->desktopShortcut)
            parts->desktopShortcut->setCurrentHotkey([hotkeys]() -> std::optional<HotkeyConfig> {
                const auto all = hotkeys();
                return all.empty() ? std::nullopt : std::optional(all.front());
            });
        if (evdev) evdev->setCurrentHotkeys(std::move(hotkeys));
    };
    if (const auto shortcut = parts->desktopShortcut) {
        shortcut->setStatusChanged([parts = parts.get()] {
            if (parts->desktopShortcut->status().state == GlobalShortcutsKeyMonitor::State::starting) return;
            Diagnostics::printLine(parts->hotkeyLine());
            for (auto& task : std::exchange(parts->waitingForHotkey, {})) task();
            if (parts->hotkeyChanged) parts->hotkeyChanged();
        });
    }

    std::string hotkey;
    if (keyboards > 0)
        hotkey = "Wayland: hotkey from " + std::to_string(keyboards) + " keyboard device(s)" +
                 (pttReceiver ? " and parlo ptt" : "");
    else
        hotkey = std::string("Wayland: hotkey through the desktop's shortcut portal where it serves one") +
                 (pttReceiver ? " and parlo ptt" : " (no session bus for parlo ptt)");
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
        std::move(desktopPermissions),
        [hasHotkeyRoute, shortcut = parts->desktopShortcut] {
            return hasHotkeyRoute ||
                   (shortcut && shortcut->status().state == GlobalShortcutsKeyMonitor::State::bound);
        },
        [clipboard = parts->clipboard, keys = parts->keystrokeSender, session, remote] {
            return clipboard && keys && session->isConnected() && (!remote || remote->isReady());
        },
        remote ? std::function<void()>([remote] { remote->start(); }) : std::function<void()>());
    return parts;
}

WaylandDesktopParts::~WaylandDesktopParts() {
    // The key monitor set may hold the route longer than these parts.
    if (desktopShortcut) desktopShortcut->setStatusChanged({});
}

std::optional<std::string> WaylandDesktopParts::assignedHotkey() const {
    if (!desktopShortcut) return std::nullopt;
    switch (desktopShortcut->status().state) {
    case GlobalShortcutsKeyMonitor::State::bound: return desktopShortcut->status().trigger;
    case GlobalShortcutsKeyMonitor::State::noTrigger: return std::string();
    default: return std::nullopt;
    }
}

std::string WaylandDesktopParts::hotkeyLine() const {
    if (!desktopShortcut) return {};
    const auto& status = desktopShortcut->status();
    const auto hotkeys = configuredHotkeys ? configuredHotkeys() : std::vector<HotkeyConfig>{};
    switch (status.state) {
    case GlobalShortcutsKeyMonitor::State::starting: return "Hotkey: waiting for the desktop's shortcut portal.";
    case GlobalShortcutsKeyMonitor::State::bound:
        return "Hotkey: " + status.trigger + ", the key the desktop gives Parlo's push-to-talk shortcut.";
    case GlobalShortcutsKeyMonitor::State::noTrigger:
        if (!hotkeys.empty() && !PortalShortcutTrigger::preferred(hotkeys.front()))
            return "Hotkey: none yet. " + ShortcutFormatter::display(hotkeys.front()) +
                   " cannot be a desktop shortcut (a modifier on its own, or held with Fn): assign a key to "
                   "Parlo's push-to-talk in the desktop's shortcut settings, or " + otherRoutes + ".";
        return "Hotkey: none. The desktop has no key for Parlo's push-to-talk shortcut: assign one in its shortcut "
               "settings, or " + otherRoutes + ".";
    case GlobalShortcutsKeyMonitor::State::unavailable:
        return "Hotkey: no desktop shortcut (" + status.reason + "): " + otherRoutes + ".";
    }
    return {};
}

void WaylandDesktopParts::whenHotkeyReady(std::function<void()> task) {
    if (!desktopShortcut || desktopShortcut->status().state != GlobalShortcutsKeyMonitor::State::starting) {
        task();
        return;
    }
    waitingForHotkey.push_back(std::move(task));
    QTimer::singleShot(portalPatienceMs, waitContext.get(), [this] {
        if (waitingForHotkey.empty()) return;
        Diagnostics::printLine("Hotkey: the desktop's shortcut portal has not answered; parlo ptt serves meanwhile.");
        for (auto& waiting : std::exchange(waitingForHotkey, {})) waiting();
    });
}

}  // namespace parlo::app
