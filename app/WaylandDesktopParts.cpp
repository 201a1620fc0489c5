#include "WaylandDesktopParts.h"

#include "PortalClipboardPasteboard.h"
#include "PortalKeystrokeSender.h"
#include "PortalRemoteDesktop.h"
#include "identity/AppIdentity.h"
#include "keys/ShortcutFormatter.h"
#include "ports/KeyMonitorError.h"
#include "text/Diagnostics.h"
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "wayland/portal/PortalShortcutTrigger.h"

#include <QTimer>
#include "wayland/CompositorPttBinding.h"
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

// A desktop portal that has not answered by then is not waited for: `parlo ptt` serves meanwhile.
constexpr int portalPatienceMs = 30000;
// The paste route where the session's Clipboard portal carries the text, as the route report names it.
const std::string portalClipboardRoute = "the RemoteDesktop portal's clipboard and keys";
const std::string otherRoutes = "bind parlo ptt in your desktop (see parlo ptt --help), or add yourself to the "
                                "input group";

const std::string notAskedYet = "the desktop has not been asked yet whether Parlo may press the paste keys";

// What a refusal of the paste keys means, and the way out: the start's warning, the status item's
// error and the paste route all say it in these words.
std::optional<std::string> refusalOf(PortalRemoteDesktop::State state) {
    using State = PortalRemoteDesktop::State;
    if (state == State::declined)
        return "the desktop declined Parlo's request to press the paste keys, so dictations stay on the clipboard: "
               "choose \"Allow Paste Keys…\" in the Parlo menu to be asked again";
    if (state == State::unavailable)
        return "the desktop's RemoteDesktop portal does not let Parlo press the paste keys, so dictations stay on "
               "the clipboard: choose \"Allow Paste Keys…\" in the Parlo menu to try again";
    return std::nullopt;
}

WaylandRouteReport::ShortcutPortal portalProgress(GlobalShortcutsKeyMonitor::State state) {
    using Progress = WaylandRouteReport::ShortcutPortal;
    switch (state) {
    case GlobalShortcutsKeyMonitor::State::starting: return Progress::asking;
    case GlobalShortcutsKeyMonitor::State::unavailable: return Progress::absent;
    default: return Progress::answered;
    }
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
    const bool dataControl = parts->clipboard != nullptr;
    std::string clipboardRoute = dataControl ? session->dataControl()->name : std::string();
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
        // GNOME and KDE press keys for others only through the portal, after the user's consent.
        parts->remoteDesktop = std::make_shared<PortalRemoteDesktop>(
            QDBusConnection::sessionBus(), AppIdentity::supportDirectory() / "remote-desktop-token");
        // Said once per change; the status item follows.
        const bool noClipboardBeside = clipboardRoute.empty();
        parts->remoteDesktop->setStateChanged([parts = parts.get(), noClipboardBeside](
                                                  PortalRemoteDesktop::State state) {
            if (const auto refusal = refusalOf(state)) Diagnostics::printErrorLine("Warning: " + *refusal + ".");
            // The start line hoped for the session's clipboard; the consent came without it.
            if (state == PortalRemoteDesktop::State::ready && noClipboardBeside &&
                !parts->remoteDesktop->clipboardEnabled())
                Diagnostics::printErrorLine("Warning: the desktop's RemoteDesktop portal gave no clipboard, so "
                                            "dictations are kept for Copy Last Dictation.");
            if (parts->consentChanged) parts->consentChanged();
        });
        // Without data control, the desktop's clipboard comes with the keys where its portal has
        // one (GNOME 45 and later); the X clipboard, if any, serves until Start has enabled it.
        if (!dataControl) {
            parts->remoteDesktop->wantClipboard();
            parts->clipboard = std::make_shared<PortalClipboardPasteboard>(parts->remoteDesktop, parts->clipboard);
        }
        // Asked by the owner: at once, or on a first run at the welcome's step that explains it.
        parts->keystrokeSender = std::make_shared<PortalKeystrokeSender>(parts->remoteDesktop);
    }

    std::shared_ptr<EvdevKeyEventMonitor> evdev;
    try {
        evdev = std::make_shared<EvdevKeyEventMonitor>(mainQueue);
    } catch (const KeyMonitorError&) {
    }
    if (evdev && evdev->keyboardCount() > 0) parts->keyboardRoute = evdev;
    else parts->desktopShortcut = std::make_shared<GlobalShortcutsKeyMonitor>();
    auto hotkeys = std::make_shared<std::function<std::vector<HotkeyConfig>()>>();
    parts->followHotkeys = [evdev, hotkeys, parts = parts.get()](std::function<std::vector<HotkeyConfig>()> current) {
        *hotkeys = current;
        parts->configuredHotkeys = current;
        if (parts->desktopShortcut)
            parts->desktopShortcut->setCurrentHotkey([current]() { return first(current()); });
        if (evdev) evdev->setCurrentHotkeys(std::move(current));
    };
    if (const auto shortcut = parts->desktopShortcut) {
        shortcut->setStatusChanged([parts = parts.get()] {
            if (parts->desktopShortcut->status().state == GlobalShortcutsKeyMonitor::State::starting) return;
            Diagnostics::printLine(parts->hotkeyLine());
            for (auto& task : std::exchange(parts->waitingForHotkey, {})) task();
            for (const auto& watcher : parts->hotkeyWatchers) watcher();
        });
    }

    parts->routes = std::make_shared<WaylandRouteReport>(WaylandRouteReport::Facts{
        .keyboards = [evdev] { return evdev ? evdev->keyboardCount() : std::size_t{0}; },
        .hotkey = [hotkeys] { return *hotkeys ? first((*hotkeys)()) : std::nullopt; },
        .pttReceiver = pttReceiver,
        .pttBinding = [] { return CompositorPttBinding::find(); },
        .desktopShortcut = parts->desktopShortcut
                               ? std::function<std::optional<std::string>()>(
                                     [shortcut = parts->desktopShortcut]() -> std::optional<std::string> {
                                         const auto& status = shortcut->status();
                                         if (status.state != GlobalShortcutsKeyMonitor::State::bound) return std::nullopt;
                                         return status.trigger;
                                     })
                               : std::function<std::optional<std::string>()>(),
        .shortcutPortal = parts->desktopShortcut
                              ? std::function<WaylandRouteReport::ShortcutPortal()>([shortcut = parts->desktopShortcut] {
                                    return portalProgress(shortcut->status().state);
                                })
                              : std::function<WaylandRouteReport::ShortcutPortal()>(),
        .dataControl = clipboardRoute,
        .virtualKeyboard = virtualKeyboard,
        .portalKeysAllowed = parts->remoteDesktop
                                 ? std::function<bool()>([remote = parts->remoteDesktop] { return remote->isReady(); })
                                 : std::function<bool()>(),
        .portalClipboard = parts->remoteDesktop && !dataControl
                               ? std::function<bool()>([remote = parts->remoteDesktop] { return remote->clipboardEnabled(); })
                               : std::function<bool()>(),
        // Read from any thread (setup asks from a worker): the portal's state is atomic.
        .portalKeysRefused = parts->remoteDesktop ? std::function<std::string()>([remote = parts->remoteDesktop] {
                                 if (remote->state() == PortalRemoteDesktop::State::idle) return notAskedYet;
                                 return refusalOf(remote->state()).value_or("");
                             })
                                                  : std::function<std::string()>(),
        .connected = [session] { return session->isConnected(); }});
    parts->startLine =
        startLineOf(*parts->routes, parts->desktopShortcut != nullptr, parts->remoteDesktop != nullptr, clipboardRoute);
    const auto remote = parts->remoteDesktop;
    parts->permissions = std::make_shared<WaylandPermissionServices>(
        std::move(desktopPermissions), parts->routes,
        remote ? std::function<void()>([remote] { remote->start(); }) : std::function<void()>());
    return parts;
}

std::string WaylandDesktopParts::startLineOf(RouteReport& routes, bool desktopShortcut, bool pasteConsent,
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
        .pttBinding = [] { return CompositorPttBinding::find(); },
        .dataControl = session && session->dataControl() ? session->dataControl()->name : std::string(),
        .virtualKeyboard = session && session->virtualKeyboardManager() && session->seat(),
        .connected = [reached = session != nullptr] { return reached; }});
}

WaylandDesktopParts::~WaylandDesktopParts() {
    // The key monitor set may hold the route, and the text inserter the session, longer than these parts.
    if (desktopShortcut) desktopShortcut->setStatusChanged({});
    if (remoteDesktop) remoteDesktop->setStateChanged({});
}

std::optional<std::string> WaylandDesktopParts::consentRefusal() const {
    return remoteDesktop ? refusalOf(remoteDesktop->state()) : std::nullopt;
}

std::optional<std::string> WaylandDesktopParts::desktopShortcutProblem(const HotkeyConfig& hotkey) {
    if (PortalShortcutTrigger::preferred(hotkey)) return std::nullopt;
    return ShortcutFormatter::display(hotkey) +
           " cannot be a desktop shortcut (a modifier on its own, or held with Fn): assign a key to Parlo's "
           "push-to-talk in the desktop's shortcut settings, or " + otherRoutes;
}

std::optional<std::string> WaylandDesktopParts::chosenHotkeyWarning(const HotkeyConfig& hotkey) {
    // With a readable keyboard the start listens to it, and any key serves.
    if (EvdevKeyEventMonitor::readableKeyboards() > 0) return std::nullopt;
    const auto problem = desktopShortcutProblem(hotkey);
    return problem ? std::optional("Warning: " + *problem + ".") : std::nullopt;
}

DesktopHotkey WaylandDesktopParts::desktopHotkeyOf(std::shared_ptr<GlobalShortcutsKeyMonitor> shortcut) {
    using State = DesktopHotkey::State;
    return {.answer = [shortcut]() -> DesktopHotkey::Answer {
                const auto& status = shortcut->status();
                switch (status.state) {
                case GlobalShortcutsKeyMonitor::State::starting: return {State::asking, {}};
                case GlobalShortcutsKeyMonitor::State::bound: return {State::assigned, status.trigger};
                case GlobalShortcutsKeyMonitor::State::noTrigger: return {State::none, {}};
                case GlobalShortcutsKeyMonitor::State::unavailable: break;
                }
                return {State::recordedHere, {}};
            },
            .ask = [shortcut] { shortcut->start(); },
            .configure = [shortcut] { return shortcut->configure(); },
            // The desktop's shortcut is asked only where no keyboard is readable: the keyboard
            // routes cannot serve what it cannot be.
            .problem = desktopShortcutProblem};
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
        if (const auto problem = hotkeys.empty() ? std::nullopt : desktopShortcutProblem(hotkeys.front()))
            return "Hotkey: none yet. " + *problem + ".";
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
