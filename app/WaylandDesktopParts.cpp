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
#include "wayland/WaylandRouteReport.h"
#include "wayland/WaylandSession.h"
#include "wayland/WaylandToplevelFocus.h"
#include "x11/TerminalEmulators.h"
#include "x11/X11SelectionPasteboard.h"

#include <QDBusConnection>

#include <cstdlib>
#include <filesystem>

namespace parlo::app {

namespace {

std::optional<HotkeyConfig> first(const std::vector<HotkeyConfig>& hotkeys) {
    return hotkeys.empty() ? std::nullopt : std::optional(hotkeys.front());
}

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
                                                                std::function<void()> connectionLost,
                                                                std::function<std::string()> accessibleApplication) {
    auto session = WaylandSession::connect();
    if (!session) return nullptr;
    session->setConnectionLost([&mainQueue, connectionLost = std::move(connectionLost)] {
        mainQueue.async(connectionLost);
    });

    auto parts = std::make_unique<WaylandDesktopParts>();
    parts->clipboard = WaylandDataControlPasteboard::create(session);
    parts->selection = WaylandDataControlPasteboard::create(session, WaylandDataControlPasteboard::Selection::primary);
    std::string clipboardRoute = parts->clipboard ? session->dataControl()->name : std::string();
    // GNOME offers no data control, but hands the X clipboard to its Wayland windows.
    if (!parts->clipboard && (parts->clipboard = X11SelectionPasteboard::create()))
        clipboardRoute = "the X clipboard (XWayland)";
    // The focused application's paste key (terminals take Control+V as a character), named by the
    // compositor's window list, else by AT-SPI, which knows only the applications that speak it.
    auto pasteShortcut = [windows = WaylandToplevelFocus::create(session), accessibleApplication] {
        const std::string application = windows ? windows->activeApplication().value_or("")
                                        : accessibleApplication ? accessibleApplication()
                                                                : std::string();
        return TerminalEmulators::pasteShortcutFor(application, application);
    };
    parts->keystrokeSender = WaylandKeystrokeSender::create(session, pasteShortcut);
    const bool virtualKeyboard = parts->keystrokeSender != nullptr;
    if (!virtualKeyboard) {
        // GNOME and KDE press keys for others only through the portal, after the user's consent:
        // asked now, as listening starts, so no dictation waits for it.
        parts->remoteDesktop = std::make_shared<PortalRemoteDesktop>(
            QDBusConnection::sessionBus(), AppIdentity::supportDirectory() / "remote-desktop-token");
        parts->remoteDesktop->setStateChanged(&reportConsent);
        parts->remoteDesktop->start();
        parts->keystrokeSender = std::make_shared<PortalKeystrokeSender>(parts->remoteDesktop);
    }

    std::shared_ptr<EvdevKeyEventMonitor> evdev;
    try {
        evdev = std::make_shared<EvdevKeyEventMonitor>(mainQueue);
    } catch (const KeyMonitorError&) {
    }
    if (evdev && evdev->keyboardCount() > 0) parts->keyboardRoute = evdev;
    auto hotkeys = std::make_shared<std::function<std::vector<HotkeyConfig>()>>();
    parts->followHotkeys = [evdev, hotkeys](std::function<std::vector<HotkeyConfig>()> current) {
        *hotkeys = current;
        if (evdev) evdev->setCurrentHotkeys(std::move(current));
    };

    parts->routes = std::make_shared<WaylandRouteReport>(WaylandRouteReport::Facts{
        .keyboards = [evdev] { return evdev ? evdev->keyboardCount() : std::size_t{0}; },
        .hotkey = [hotkeys] { return *hotkeys ? first((*hotkeys)()) : std::nullopt; },
        .pttReceiver = pttReceiver,
        .dataControl = clipboardRoute,
        .virtualKeyboard = virtualKeyboard,
        .portalKeysAllowed = parts->remoteDesktop
                                 ? std::function<bool()>([remote = parts->remoteDesktop] { return remote->isReady(); })
                                 : std::function<bool()>(),
        .connected = [session] { return session->isConnected(); }});
    const RouteStatus hotkey = parts->routes->hotkeyRoute(), paste = parts->routes->pasteRoute();
    std::string pasteLine = paste.works() ? "paste through " + paste.name : "no paste route: " + paste.missing;
    // At start the desktop's consent is still being asked for: name the route and what it waits for.
    if (parts->remoteDesktop && !clipboardRoute.empty() && !paste.works())
        pasteLine = "paste through " + clipboardRoute +
                    " and the RemoteDesktop portal (the desktop asks once whether Parlo may press keys: allow it so "
                    "dictations are pasted)";
    parts->startLine = "Wayland: " +
                       (hotkey.works() ? "hotkey through " + hotkey.name : "no hotkey route: " + hotkey.missing) +
                       "; " + pasteLine + ".";
    const auto remote = parts->remoteDesktop;
    parts->permissions = std::make_shared<WaylandPermissionServices>(
        std::move(desktopPermissions), parts->routes,
        remote ? std::function<void()>([remote] { remote->start(); }) : std::function<void()>());
    return parts;
}

std::unique_ptr<RouteReport> WaylandDesktopParts::probeRoutes(std::optional<HotkeyConfig> hotkey) {
    const auto session = WaylandSession::connect();
    // The running copy answers `parlo ptt` on the session bus: named in the environment, or the
    // user's bus socket where the service manager starts one.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool bus = (address && *address) || (runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus"));
    return std::make_unique<WaylandRouteReport>(WaylandRouteReport::Facts{
        .keyboards = [] { return EvdevKeyEventMonitor::readableKeyboards(); },
        .hotkey = [hotkey] { return hotkey; },
        .pttReceiver = bus,
        .dataControl = session && session->dataControl() ? session->dataControl()->name : std::string(),
        .virtualKeyboard = session && session->virtualKeyboardManager() && session->seat(),
        .connected = [reached = session != nullptr] { return reached; }});
}

}  // namespace parlo::app
