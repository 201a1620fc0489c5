#include "DesktopBackends.h"

#include "PushToTalkBusService.h"
#include "QtMainQueue.h"
#include "QtOwnWindowFocus.h"
#include "QtPasteboard.h"
#include "QtSelectionRequests.h"
#include "QtUserDefaults.h"
#include "QtWindowCoordinator.h"
#include "audio/AudioDeviceManager.h"
#include "TrayStatusItem.h"
#include "controller/Permissions.h"

#include <QCoreApplication>

#include <cctype>
#include "LogindPowerEvents.h"
#include "LogindLockedHint.h"
#include "SessionScreenSaver.h"
#include "text/Diagnostics.h"
#include "wayland/WaylandSessionLock.h"
#include "linux/audio/PulseAudioHardware.h"
#include "linux/audio/PulseSoundPlayer.h"
#include "linux/desktop/AtspiFocusQuery.h"
#include "linux/desktop/LinuxPermissionServices.h"
#include "x11/LinuxSessionLock.h"
#include "linux/desktop/SystemLoginItem.h"
#include "x11/X11Connection.h"
#include "x11/X11KeyVocabulary.h"
#include "x11/X11KeyboardProbe.h"
#include "x11/X11Session.h"
#include "x11/X11KeyEventMonitor.h"
#include "x11/X11KeyboardLayout.h"
#include "x11/X11PasteboardOwnership.h"
#include "x11/XTestKeystrokeSender.h"
#include "ports/DesktopServices.h"
#include "ports/ThreadPoolGlobalQueue.h"
#include "wayland/KeyEventMonitorSet.h"
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "wayland/PushToTalkKeyMonitor.h"
#include "WaylandDesktopParts.h"

namespace parlo::app {

DesktopBackends::~DesktopBackends() = default;

void DesktopBackends::followHotkeys(std::function<std::vector<HotkeyConfig>()> hotkeys) {
    pushToTalk->setCurrentHotkey([hotkeys]() -> std::optional<HotkeyConfig> {
        const auto all = hotkeys();
        return all.empty() ? std::nullopt : std::optional(all.front());
    });
    if (wayland) wayland->followHotkeys(std::move(hotkeys));
}

namespace {

// Once the display answers, the X11 key grab serves any hotkey and XTEST's keys paste from the
// clipboard.
class X11RouteReport : public RouteReport {
public:
    explicit X11RouteReport(bool display) : display_(display) {}
    RouteStatus hotkeyRoute() override { return display_ ? RouteStatus{"X11 grab", {}} : RouteStatus{{}, noDisplay}; }
    RouteStatus pasteRoute() override {
        return display_ ? RouteStatus{"X11 clipboard and XTEST keys", {}} : RouteStatus{{}, noDisplay};
    }

private:
    static constexpr const char* noDisplay = "start Parlo inside your desktop session (no X display answers)";
    bool display_;
};

// A clause as the status item's line: capitalised, with its full stop.
std::string sentence(std::string clause) {
    if (!clause.empty()) clause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clause[0])));
    return clause + ".";
}

std::shared_ptr<WindowCoordinator> makeWindowCoordinator(DesktopBackends& backends,
                                                         const std::shared_ptr<PermissionServices>& permissions,
                                                         const std::shared_ptr<UserDefaults>& defaults) {
    QtWindowCoordinator::Services services;
    services.mainQueue = backends.mainQueue;
    services.settings.listMicrophones = [hardware = backends.audioHardware.get()] {
        std::vector<MicrophoneChoice> choices;
        for (const AudioInputDevice& device : AudioDeviceManager::listInputDevices(*hardware))
            choices.push_back({device.id, device.uid, device.name});
        return choices;
    };
    services.settings.loginItem = std::make_shared<SystemLoginItem>();
    services.settings.downloadStatus = backends.downloadStatus;
    services.settings.hotkeyRoute = [routes = backends.routes] { return routes->hotkeyRoute(); };
    services.welcomePermissions = WelcomeModel::Permissions::system(permissions);
    services.userDefaults = defaults;
    services.quit = [] { QCoreApplication::quit(); };
    services.keyVocabulary = std::make_shared<X11KeyVocabulary>();
    WaylandDesktopParts* wayland = backends.wayland.get();
    if (wayland && wayland->desktopShortcut)
        services.desktopHotkey = WaylandDesktopParts::desktopHotkeyOf(wayland->desktopShortcut);
    auto windows = QtWindowCoordinator::create(std::move(services));
    if (wayland)
        wayland->hotkeyWatchers.push_back([weak = std::weak_ptr<QtWindowCoordinator>(windows)] {
            if (const auto owner = weak.lock()) owner->desktopHotkeyChanged();
        });
    return windows;
}

}  // namespace

std::unique_ptr<DesktopBackends> DesktopBackends::build(DesktopSession session, std::function<void()> desktopLost) {
    auto backends = std::make_unique<DesktopBackends>();
    backends->mainQueue = std::make_shared<QtMainQueue>();
    backends->globalQueue = std::make_shared<ThreadPoolGlobalQueue>();
    backends->audioHardware = std::make_unique<PulseAudioHardware>();
    backends->pushToTalk = std::make_shared<PushToTalkKeyMonitor>();
    backends->pushToTalkService = std::make_unique<PushToTalkBusService>(PushToTalkBusService::Actions{
        .press = [ptt = backends->pushToTalk] { ptt->press(); },
        .release = [ptt = backends->pushToTalk] { ptt->release(); },
        .toggle = [ptt = backends->pushToTalk] { ptt->toggle(); },
        .hotkeyRoute = [backends = backends.get()]() -> std::string {
            return backends->wayland ? backends->wayland->hotkeyLine() : std::string();
        },
        .pasteRoute = [backends = backends.get()]() -> std::string {
            return backends->routes ? backends->routes->pasteRoute().summary() : std::string();
        }});
    std::shared_ptr<PermissionServices> permissions;
    AppDelegate::Environment& env = backends->environment;
    std::shared_ptr<TextInsertionPasteboard> selection;
    std::shared_ptr<KeyboardLayout> keyboardLayout;
    std::shared_ptr<KeystrokeSender> keystrokeSender;
    std::shared_ptr<FocusQuery> focusQuery;
    std::shared_ptr<PasteboardOwnership> ownership;
    std::vector<std::shared_ptr<KeyEventMonitor>> keyRoutes{backends->pushToTalk};

    if (session == DesktopSession::wayland) {
        // AT-SPI alone: XWayland's focus names no Wayland window, and would make every paste a copy.
        auto accessible = std::make_shared<AtspiFocusQuery>(nullptr);
        focusQuery = accessible;
        backends->wayland = WaylandDesktopParts::build(*backends->mainQueue, std::make_shared<LinuxPermissionServices>(),
                                                       backends->pushToTalkService->isExported(),
                                                       std::move(desktopLost),
                                                       [accessible] { return accessible->focusedApplication(); });
        if (!backends->wayland) return nullptr;
        backends->pasteboard = backends->wayland->clipboard;
        selection = backends->wayland->selection;
        keystrokeSender = backends->wayland->keystrokeSender;
        permissions = backends->wayland->permissions;
        if (backends->wayland->keyboardRoute) keyRoutes.push_back(backends->wayland->keyboardRoute);
        if (backends->wayland->desktopShortcut) keyRoutes.push_back(backends->wayland->desktopShortcut);
        env.desktop.whenHotkeyReady = [parts = backends->wayland.get()](std::function<void()> task) {
            parts->whenHotkeyReady(std::move(task));
        };
        backends->startLine = backends->wayland->startLine;
        if (backends->wayland->remoteDesktop)
            env.desktop.pasteConsent = {
                .refusal = [parts = backends->wayland.get()]() -> std::optional<std::string> {
                    const auto refusal = parts->consentRefusal();
                    return refusal ? std::optional(sentence(*refusal)) : std::nullopt;
                },
                .watch = [parts = backends->wayland.get()](std::function<void()> changed) {
                    parts->consentChanged = std::move(changed);
                }};
        backends->routes = backends->wayland->routes;
        // No client sees a locker's hold on the keyboard here: the screen saver and the login
        // manager are asked instead.
        auto screenSaver = std::make_shared<SessionScreenSaver>();
        auto lockedHint = std::make_shared<LogindLockedHint>();
        env.desktop.sessionLocked = [lock = std::make_shared<WaylandSessionLock>(
                                 [screenSaver] { return screenSaver->activeIfKnown(); },
                                 [lockedHint] { return lockedHint->isLocked(); },
                                 [](const std::string& line) { Diagnostics::warn(line); })] { return lock->isLocked(); };
    } else {
        // The main thread's one connection to the X display.
        auto display = std::make_shared<X11Connection>();
        permissions = std::make_shared<LinuxPermissionServices>(std::string(), display);
        backends->routes = std::make_shared<X11RouteReport>(display->display() != nullptr);
        backends->pasteboard = std::make_shared<QtPasteboard>();
        selection = std::make_shared<QtPasteboard>(QClipboard::Selection);
        keyboardLayout = std::make_shared<X11KeyboardLayout>(display);
        keystrokeSender = std::make_shared<XTestKeystrokeSender>(display);
        focusQuery = std::make_shared<AtspiFocusQuery>(display);
        auto typeListRequests = std::make_shared<QtSelectionRequests>();
        ownership = std::make_shared<X11PasteboardOwnership>(
            backends->mainQueue, X11PasteboardOwnership::defaultDeadlineSeconds,
            [typeListRequests](std::uint32_t base, std::uint32_t mask) {
                return typeListRequests->typeListRequests(base, mask);
            },
            [typeListRequests](std::function<void()> requested) {
                typeListRequests->whenDataRequested(std::move(requested));
            });
        auto keyMonitor = std::make_shared<X11KeyEventMonitor>(*backends->mainQueue);
        keyRoutes.push_back(keyMonitor);
        auto screenSaver = std::make_shared<SessionScreenSaver>();
        env.desktop.sessionLocked = [lock = std::make_shared<LinuxSessionLock>(keyMonitor, [screenSaver] {
                                 return screenSaver->isActive();
                             })] { return lock->isLocked(); };
    }

    // Text insertion takes its desktop parts from here.
    const DesktopServices services{.generalPasteboard = backends->pasteboard,
                                   .keyboardLayout = keyboardLayout,
                                   .keystrokeSender = keystrokeSender,
                                   .focusQuery = std::make_shared<QtOwnWindowFocus>(focusQuery),
                                   .mainQueue = backends->mainQueue,
                                   .selectionPasteboard = selection,
                                   .pasteboardOwnership = ownership};
    env.desktop.makeTextInserter = [services] { return std::make_shared<TextInserter>(services); };

    env.system.mainQueue = backends->mainQueue;
    env.system.globalQueue = backends->globalQueue;
    env.audio.hardware = backends->audioHardware.get();
    env.desktop.keyEventMonitor = std::make_shared<KeyEventMonitorSet>(std::move(keyRoutes));
    env.views.userDefaults = std::make_shared<QtUserDefaults>();
    backends->downloadStatus = std::make_shared<DownloadStatusCenter>();
    env.views.windowCoordinator = makeWindowCoordinator(*backends, permissions, env.views.userDefaults);
    env.audio.soundPlayer = std::make_shared<PulseSoundPlayer>();
    env.system.powerEvents = std::make_shared<LogindPowerEvents>();
    env.desktop.pasteboard = backends->pasteboard;
    env.desktop.permissions = PermissionOperations::system(permissions);

    env.views.makeStatusBar = [mainQueue = backends->mainQueue, pasteboard = backends->pasteboard,
                               downloadStatus = backends->downloadStatus, defaults = env.views.userDefaults,
                               windows = env.views.windowCoordinator, permissions,
                               consentNeeded = backends->wayland && backends->wayland->remoteDesktop,
                               wayland = backends->wayland.get()](
                                  AppDelegate& delegate) {
        StatusBarController::Dependencies dependencies;
        if (wayland) {
            dependencies.assignedHotkey = [wayland] { return wayland->assignedHotkey(); };
            wayland->hotkeyWatchers.push_back([weak = delegate.weak_from_this()] {
                if (const auto owner = weak.lock(); owner && owner->statusBar()) owner->statusBar()->buildMenu();
            });
        }
        dependencies.view = std::make_shared<TrayStatusItem>();
        dependencies.mainQueue = mainQueue;
        dependencies.userDefaults = defaults;
        dependencies.lastDictation = [weak = delegate.weak_from_this()]() -> std::optional<std::string> {
            if (auto owner = weak.lock()) return owner->lastTranscription();
            return std::nullopt;
        };
        dependencies.pasteboard = pasteboard;
        dependencies.showSettings = [windows] { windows->showSettings(); };
        dependencies.showWelcome = [windows] { windows->showWelcome(); };
        // Where the desktop asks for its own consent, the item asks again (and opens no settings page).
        dependencies.openAccessibilitySettings = [permissions] {
            permissions->promptForAccessibility();
            Permissions::openAccessibilitySettings(permissions);
        };
        if (consentNeeded) {
            dependencies.consentItemTitle = "Allow Paste Keys…";
            dependencies.consentRefused = [wayland] { return wayland->consentRefusal().has_value(); };
        }
        // The normal termination, so the recorder is torn down and the lock released.
        dependencies.quit = [] { QCoreApplication::quit(); };
        dependencies.downloadStatus = downloadStatus;
        return std::make_shared<StatusBarController>(std::move(dependencies));
    };
    return backends;
}

bool DesktopBackends::canOpenDisplay() { return X11Session::canOpenDisplay(); }

std::unique_ptr<RouteReport> DesktopBackends::probeRoutes(const HotkeyConfig& hotkey) {
    std::string error;
    const auto session = chooseDesktopSession(std::getenv("PARLO_DESKTOP"), std::getenv("WAYLAND_DISPLAY"), error);
    if (!session) return nullptr;
    if (*session == DesktopSession::wayland) return WaylandDesktopParts::probeRoutes(hotkey);
    return std::make_unique<X11RouteReport>(canOpenDisplay());
}

std::optional<std::string> DesktopBackends::chosenHotkeyWarning(const HotkeyConfig& hotkey) {
    std::string error;
    const auto session = chooseDesktopSession(std::getenv("PARLO_DESKTOP"), std::getenv("WAYLAND_DISPLAY"), error);
    if (session != DesktopSession::wayland) return std::nullopt;
    return WaylandDesktopParts::chosenHotkeyWarning(hotkey);
}

bool DesktopBackends::isWaylandSession() { return X11Session::isWaylandSession(); }

std::unique_ptr<KeyboardProbe> DesktopBackends::makeKeyboardProbe() {
    return std::make_unique<X11KeyboardProbe>(std::make_shared<X11Connection>());
}

}  // namespace parlo::app
