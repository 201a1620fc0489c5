#include "WaylandDesktopParts.h"

#include "ports/KeyMonitorError.h"
#include "wayland/EvdevKeyEventMonitor.h"
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandKeystrokeSender.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/WaylandSession.h"

namespace parlo::app {

namespace {

std::string describe(const std::string& hotkey, const std::string& paste) { return hotkey + "; " + paste + "."; }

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
    parts->clipboard = WaylandDataControlPasteboard::create(session);
    parts->selection = WaylandDataControlPasteboard::create(session, WaylandDataControlPasteboard::Selection::primary);
    parts->keystrokeSender = WaylandKeystrokeSender::create(session);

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
    if (parts->clipboard && parts->keystrokeSender)
        paste = "paste through " + session->dataControl()->name + " and a virtual keyboard";
    else if (!parts->clipboard)
        paste = "no paste: the compositor offers no data-control clipboard, dictations are kept for Copy Last "
                "Dictation";
    else
        paste = "no paste keystroke: the compositor offers no virtual keyboard, dictations are left on the clipboard";
    parts->startLine = describe(hotkey, paste);

    const bool hasHotkeyRoute = keyboards > 0 || pttReceiver;
    parts->permissions = std::make_shared<WaylandPermissionServices>(
        std::move(desktopPermissions), [hasHotkeyRoute] { return hasHotkeyRoute; },
        [clipboard = parts->clipboard, keys = parts->keystrokeSender, session] {
            return clipboard && keys && session->isConnected();
        });
    return parts;
}

}  // namespace parlo::app
