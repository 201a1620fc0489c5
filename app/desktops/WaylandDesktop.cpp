#include "WaylandDesktop.h"

#include "DesktopShortcutRoute.h"
#include "LogindLockedHint.h"
#include "SessionScreenSaver.h"
#include "linux/desktop/WaylandFocusQuery.h"
#include "linux/desktop/LinuxPermissionServices.h"
#include "ports/KeyMonitorError.h"
#include "text/Diagnostics.h"
#include "wayland/CompositorPttBinding.h"
#include "wayland/EvdevKeyEventMonitor.h"
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/WaylandSession.h"
#include "wayland/WaylandSessionLock.h"
#include "wayland/WaylandToplevelFocus.h"
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "x11/X11Connection.h"
#include "x11/X11SelectionPasteboard.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace parlo::app {

namespace {

// The paste route where the session's Clipboard portal carries the text, as the route report names it.
const std::string portalClipboardRoute = "the RemoteDesktop portal's clipboard and keys";

}  // namespace

WaylandDesktop::WaylandDesktop(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}

WaylandDesktop::~WaylandDesktop() = default;

std::optional<std::string> WaylandDesktop::startError() const {
    if (session_) return std::nullopt;
    return "Error: Parlo cannot reach the Wayland compositor named by WAYLAND_DISPLAY.";
}

DesktopParts WaylandDesktop::build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) {
    mainQueue_ = mainQueue;
    DesktopParts parts;
    DesktopServices& insertion = parts.insertion;
    insertion.generalPasteboard = WaylandDataControlPasteboard::create(session_);
    insertion.selectionPasteboard =
        WaylandDataControlPasteboard::create(session_, WaylandDataControlPasteboard::Selection::primary);
    const bool dataControl = insertion.generalPasteboard != nullptr;
    std::string clipboardRoute = dataControl ? session_->dataControl()->name : std::string();
    // GNOME offers no data control, but hands the X clipboard to its Wayland windows.
    if (!insertion.generalPasteboard && (insertion.generalPasteboard = X11SelectionPasteboard::create()))
        clipboardRoute = "the X clipboard (XWayland)";
    // AT-SPI's report held against the window the compositor and XWayland call active.
    auto focus = std::make_shared<WaylandFocusQuery>(WaylandToplevelFocus::create(session_),
                                                     std::make_shared<X11Connection>());
    insertion.focusQuery = focus;

    WaylandRouteReport::Facts facts{.pttReceiver = pttReceiver,
                                    .dataControl = clipboardRoute,
                                    .connected = [session = session_] { return session->isConnected(); }};
    facts.pttBinding = CompositorPttBinding::remembered(std::chrono::seconds(5));
    addKeyRoutes(parts, facts, *mainQueue);
    addPasteKeys(parts, facts, clipboardRoute, dataControl, [focus] { return focus->pasteShortcut(); });
    parts.routes = std::make_shared<WaylandRouteReport>(std::move(facts));
    parts.startLine = startLineOf(*parts.routes, shortcut_ != nullptr, parts.askForConsent != nullptr, clipboardRoute);
    parts.permissions = std::make_shared<WaylandPermissionServices>(std::make_shared<LinuxPermissionServices>(),
                                                                    parts.routes, parts.askForConsent);

    // No client sees a locker's hold on the keyboard here: the screen saver and the login manager
    // are asked instead.
    auto screenSaver = std::make_shared<SessionScreenSaver>();
    auto lockedHint = std::make_shared<LogindLockedHint>();
    parts.sessionLocked = [lock = std::make_shared<WaylandSessionLock>(
                               [screenSaver] { return screenSaver->activeIfKnown(); },
                               [lockedHint] { return lockedHint->isLocked(); },
                               [](const std::string& line) { Diagnostics::warn(line); })] { return lock->isLocked(); };
    return parts;
}

void WaylandDesktop::addKeyRoutes(DesktopParts& parts, WaylandRouteReport::Facts& facts, MainQueue& mainQueue) {
    try {
        evdev_ = std::make_shared<EvdevKeyEventMonitor>(mainQueue);
    } catch (const KeyMonitorError&) {
    }
    facts.keyboards = [evdev = evdev_] { return evdev ? evdev->keyboardCount() : std::size_t{0}; };
    if (evdev_ && evdev_->keyboardCount() > 0) {
        parts.keyRoutes.push_back(evdev_);
        facts.hotkey = [evdev = evdev_] { return evdev->hotkey(); };
        return;
    }
    // The desktop's shortcut portal only where no keyboard is readable: the keyboard route serves
    // every hotkey, modifiers on their own included, and the two would report each press twice.
    shortcut_ = std::make_unique<DesktopShortcutRoute>(std::make_shared<GlobalShortcutsKeyMonitor>());
    DesktopShortcutRoute* shortcut = shortcut_.get();
    parts.keyRoutes.push_back(shortcut->monitor());
    facts.hotkey = [shortcut]() -> std::optional<HotkeyConfig> {
        const auto hotkey = shortcut->monitor()->hotkey();
        if (!hotkey) return std::nullopt;
        return HotkeyConfig::withFlags(hotkey->keyCode, hotkey->modifierFlags);
    };
    facts.desktopShortcut = [shortcut] { return shortcut->trigger(); };
    facts.shortcutPortal = [shortcut] { return shortcut->progress(); };
    parts.desktopHotkey = DesktopShortcutRoute::desktopHotkeyOf(shortcut->monitor());
    parts.whenHotkeyReady = [shortcut](std::function<void()> task) { shortcut->whenReady(std::move(task)); };
    parts.watchDesktopHotkey = [shortcut](std::function<void()> changed) { shortcut->watch(std::move(changed)); };
}

void WaylandDesktop::endWithDisplay(std::function<void()>) {
    // The normal quit cleans up: the compositor's connection is Parlo's own, not the toolkit's.
    auto told = std::make_shared<std::atomic<bool>>(false);
    auto lost = [queue = mainQueue_, told] {
        if (told->exchange(true)) return;
        queue->async([] {
            Diagnostics::printErrorLine("Error: the Wayland compositor went away; Parlo stops.");
            QCoreApplication::exit(1);
        });
    };
    session_->setConnectionLost(lost);
    if (!session_->isConnected()) lost();
}

std::string WaylandDesktop::startLineOf(RouteReport& routes, bool desktopShortcut, bool pasteConsent,
                                        const std::string& clipboardRoute) {
    const RouteStatus hotkey = routes.hotkeyRoute(), paste = routes.pasteRoute();
    std::string hotkeyLine = hotkey.works() ? "hotkey through " + hotkey.name : "no hotkey route: " + hotkey.missing;
    // The desktop's shortcut portal answers later: its own line follows ("Hotkey: …").
    if (desktopShortcut) hotkeyLine += ", and the desktop's shortcut portal where it serves one";
    std::string pasteLine = paste.works() ? "paste through " + paste.name : "no paste route: " + paste.missing;
    // At start the desktop's consent is still being asked for: name the route and what it waits for.
    // Without a clipboard of its own the session's clipboard comes with the consent, where the
    // desktop's portal has one (GNOME 45 and later).
    if (pasteConsent && !paste.works()) {
        const std::string route = clipboardRoute.empty()
                                      ? portalClipboardRoute + " where the desktop's portal has a clipboard"
                                      : clipboardRoute + " and the RemoteDesktop portal";
        pasteLine = "paste through " + route +
                    " (the desktop asks once whether Parlo may press keys: allow it so dictations are pasted)";
    }
    return "Wayland: " + hotkeyLine + "; " + pasteLine + ".";
}

std::unique_ptr<RouteReport> WaylandDesktop::probeRoutes(const HotkeyConfig& hotkey) {
    // The running copy answers `parlo ptt` on the session bus: named in the environment, or the
    // user's bus socket where the service manager starts one.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool bus = (address && *address) || (runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus"));
    return std::make_unique<WaylandRouteReport>(WaylandRouteReport::Facts{
        .keyboards = [] { return EvdevKeyEventMonitor::readableKeyboards(); },
        .hotkey = [hotkey]() -> std::optional<HotkeyConfig> { return hotkey; },
        .pttReceiver = bus,
        .pttBinding = [] { return CompositorPttBinding::find(); },
        .dataControl = session_ && session_->dataControl() ? session_->dataControl()->name : std::string(),
        .virtualKeyboard = session_ && session_->virtualKeyboardManager() && session_->seat(),
        .connected = [reached = session_ != nullptr] { return reached; }});
}

std::optional<std::string> WaylandDesktop::chosenHotkeyWarning(const HotkeyConfig& hotkey) {
    // With a readable keyboard the start listens to it, and any key serves.
    if (EvdevKeyEventMonitor::readableKeyboards() > 0) return std::nullopt;
    const auto problem = DesktopShortcutRoute::problem(hotkey);
    return problem ? std::optional("Warning: " + *problem + ".") : std::nullopt;
}

}  // namespace parlo::app
