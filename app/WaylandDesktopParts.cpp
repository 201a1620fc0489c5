#include "WaylandDesktopParts.h"

#include "x11/TerminalEmulators.h"
#include "ports/KeyMonitorError.h"
#include "wayland/EvdevKeyEventMonitor.h"
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandKeystrokeSender.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/WaylandRouteReport.h"
#include "wayland/WaylandSession.h"
#include "wayland/WaylandToplevelFocus.h"

#include <cstdlib>
#include <filesystem>

namespace parlo::app {

namespace {

std::optional<HotkeyConfig> first(const std::vector<HotkeyConfig>& hotkeys) {
    return hotkeys.empty() ? std::nullopt : std::optional(hotkeys.front());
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
    // The focused application's paste key (terminals take Control+V as a character), named by the
    // compositor's window list, else by AT-SPI, which knows only the applications that speak it.
    parts->keystrokeSender = WaylandKeystrokeSender::create(
        session, [windows = WaylandToplevelFocus::create(session), accessibleApplication] {
            const std::string application = windows ? windows->activeApplication().value_or("")
                                            : accessibleApplication ? accessibleApplication()
                                                                    : std::string();
            return TerminalEmulators::pasteShortcutFor(application, application);
        });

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
        .dataControl = parts->clipboard ? session->dataControl()->name : std::string(),
        .virtualKeyboard = parts->keystrokeSender != nullptr,
        .connected = [session] { return session->isConnected(); }});
    const RouteStatus hotkey = parts->routes->hotkeyRoute(), paste = parts->routes->pasteRoute();
    parts->startLine = "Wayland: " + (hotkey.works() ? "hotkey through " + hotkey.name : "no hotkey route: " + hotkey.missing) +
                       "; " + (paste.works() ? "paste through " + paste.name : "no paste route: " + paste.missing) + ".";
    parts->permissions = std::make_shared<WaylandPermissionServices>(std::move(desktopPermissions), parts->routes);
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
