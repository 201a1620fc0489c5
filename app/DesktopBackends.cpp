/*
 * Builds the shared backends of a running copy and the AppDelegate environment they feed. `build`
 * creates the queues, the audio hardware and the push-to-talk monitor first, then exports the bus
 * service, whose route answers read `routes` and `hotkeySummary` back through a raw pointer to the
 * backends. It then asks the Desktop for its parts and fills the environment. The window
 * coordinator and the status bar maker are wired last because they copy the routes, permissions
 * and download status set before them. The static probes choose a desktop anew on each call and
 * give null or no warning when none can be chosen.
 */
#include "DesktopBackends.h"

#include "Desktop.h"
#include "LogindPowerEvents.h"
#include "PushToTalkBusService.h"
#include "QtMainQueue.h"
#include "QtOwnWindowFocus.h"
#include "QtUserDefaults.h"
#include "PortalRemoteDesktop.h"
#include "QtWindowCoordinator.h"
#include "TrayStatusItem.h"
#include "audio/AudioDeviceManager.h"
#include "controller/Permissions.h"
#include "linux/audio/PulseAudioHardware.h"
#include "linux/audio/PulseSoundPlayer.h"
#include "linux/desktop/SystemLoginItem.h"
#include "ports/ThreadPoolGlobalQueue.h"
#include "wayland/KeyEventMonitorSet.h"
#include "wayland/PushToTalkKeyMonitor.h"
#include "x11/X11KeyVocabulary.h"

#include <QCoreApplication>

namespace parlo::app {

DesktopBackends::~DesktopBackends() = default;

namespace {

// The key that starts a take, as the route report names it from what this copy has seen.
std::function<FiringKey(const std::string&)> firingKeyOf(const DesktopBackends& backends, const DesktopParts& parts) {
    // Captures the shared route report and monitor by value, so the returned function stays
    // callable after `backends` and `parts` are gone; `parts.routes` must already be set.
    return [routes = parts.routes, ptt = backends.pushToTalk](const std::string& configured) {
        return routes->firingKey(configured, ptt->wasCalled());
    };
}

std::shared_ptr<WindowCoordinator> makeWindowCoordinator(DesktopBackends& backends, DesktopParts& parts,
                                                         const std::shared_ptr<UserDefaults>& defaults) {
    QtWindowCoordinator::Services services;
    services.mainQueue = backends.mainQueue;
    // The raw hardware pointer belongs to `backends.audioHardware`, so the microphone list can
    // only be read while the backends live.
    services.settings.listMicrophones = [hardware = backends.audioHardware.get()] {
        std::vector<MicrophoneChoice> choices;
        for (const AudioInputDevice& device : AudioDeviceManager::listInputDevices(*hardware))
            choices.push_back({device.id, device.uid, device.name});
        return choices;
    };
    services.settings.loginItem = std::make_shared<SystemLoginItem>();
    services.settings.downloadStatus = backends.downloadStatus;
    services.settings.hotkeyRoute = [routes = parts.routes] { return routes->hotkeyRoute(); };
    services.welcomePermissions = WelcomeModel::Permissions::system(parts.permissions);
    services.userDefaults = defaults;
    services.quit = [] { QCoreApplication::quit(); };
    services.keyVocabulary = std::make_shared<X11KeyVocabulary>();
    services.desktopHotkey = parts.desktopHotkey;
    services.compositorBinding = parts.compositorBinding;
    services.customShortcut = parts.customShortcut;
    // Whether `parlo ptt` has been used; the firing key below is chosen from the same answer, so
    // the settings and the status item agree on it.
    services.pttCalled = [ptt = backends.pushToTalk] { return ptt->wasCalled(); };
    services.firingKey = firingKeyOf(backends, parts);
    auto windows = QtWindowCoordinator::create(std::move(services));
    // The watcher holds only a weak pointer, so registering it does not keep the coordinator
    // alive; once the coordinator is destroyed, a change is ignored.
    if (parts.watchDesktopHotkey)
        parts.watchDesktopHotkey([weak = std::weak_ptr<QtWindowCoordinator>(windows)] {
            if (const auto owner = weak.lock()) owner->desktopHotkeyChanged();
        });
    return windows;
}

std::function<std::shared_ptr<StatusBarController>(AppDelegate&)> statusBarMaker(DesktopBackends& backends,
                                                                                 const DesktopParts& parts) {
    const AppDelegate::Environment& env = backends.environment;
    // Every value is captured now, so `env.views.windowCoordinator` must be set before this maker
    // is built (`build` does so one line earlier), or `windows` is captured empty.
    return [mainQueue = backends.mainQueue, pasteboard = parts.insertion.generalPasteboard,
            downloadStatus = backends.downloadStatus, defaults = env.views.userDefaults,
            windows = env.views.windowCoordinator, permissions = parts.permissions,
            firingKey = firingKeyOf(backends, parts), watchDesktopHotkey = parts.watchDesktopHotkey,
            consentAsked = parts.askForConsent != nullptr, refusal = parts.pasteConsent.refusal](AppDelegate& delegate) {
        StatusBarController::Dependencies dependencies;
        dependencies.firingKey = firingKey;
        // Each run of the maker registers one more watcher; a delegate that is gone, or that has
        // no status bar yet, is skipped when the hotkey changes.
        if (watchDesktopHotkey)
            watchDesktopHotkey([weak = delegate.weak_from_this()] {
                if (const auto owner = weak.lock(); owner && owner->statusBar()) owner->statusBar()->buildMenu();
            });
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
        // The consent item appears only where the desktop asks for consent; it counts as refused
        // whenever the refusal function yields a message.
        if (consentAsked) {
            dependencies.consentItemTitle = "Allow Paste Keys…";
            dependencies.consentRefused = [refusal] { return refusal().has_value(); };
        }
        // The normal termination, so the recorder is torn down and the lock released.
        dependencies.quit = [] { QCoreApplication::quit(); };
        dependencies.downloadStatus = downloadStatus;
        return std::make_shared<StatusBarController>(std::move(dependencies));
    };
}

}  // namespace

std::unique_ptr<DesktopBackends> DesktopBackends::build(Desktop& desktop) {
    auto backends = std::make_unique<DesktopBackends>();
    backends->mainQueue = std::make_shared<QtMainQueue>();
    backends->globalQueue = std::make_shared<ThreadPoolGlobalQueue>();
    backends->audioHardware = std::make_unique<PulseAudioHardware>();
    backends->pushToTalk = std::make_shared<PushToTalkKeyMonitor>();
    // The route answers capture a raw pointer to the backends, so they read `routes` and
    // `hotkeySummary` as they are at call time. Until `routes` is set below, HotkeyRoute and
    // PasteRoute answer an empty string. Every action is valid only while the backends live.
    backends->pushToTalkService = std::make_unique<PushToTalkBusService>(PushToTalkBusService::Actions{
        .press = [ptt = backends->pushToTalk] { ptt->press(); },
        .release = [ptt = backends->pushToTalk] { ptt->release(); },
        .toggle = [ptt = backends->pushToTalk] { ptt->toggle(); },
        .hotkeyRoute = [backends = backends.get()]() -> std::string {
            if (!backends->routes) return {};
            return backends->routes->firingHotkey(backends->hotkeySummary ? backends->hotkeySummary() : std::string(),
                                                  backends->pushToTalk->wasCalled());
        },
        .pasteRoute = [backends = backends.get()] {
            return backends->routes ? backends->routes->pasteRoute().summary() : std::string();
        }});

    // The desktop learns whether the bus service was exported, so its route report can tell
    // whether `parlo ptt` can reach this copy.
    DesktopParts parts = desktop.build(backends->mainQueue, backends->pushToTalkService->isExported());
    backends->routes = parts.routes;
    backends->startLine = parts.startLine;
    // The push-to-talk monitor goes in front of the desktop's key routes before the monitor set
    // below is built from them.
    parts.keyRoutes.insert(parts.keyRoutes.begin(), backends->pushToTalk);

    AppDelegate::Environment& env = backends->environment;
    // Text insertion takes its desktop parts from here.
    DesktopServices services = parts.insertion;
    services.mainQueue = backends->mainQueue;
    // Parlo's own windows answer for themselves: AT-SPI does not see into them.
    services.focusQuery = std::make_shared<QtOwnWindowFocus>(services.focusQuery);
    env.desktop.makeTextInserter = [services] { return std::make_shared<TextInserter>(services); };
    env.desktop.keyEventMonitor = std::make_shared<KeyEventMonitorSet>(parts.keyRoutes);
    env.desktop.sessionLocked = parts.sessionLocked;
    env.desktop.whenHotkeyReady = parts.whenHotkeyReady;
    env.desktop.pasteConsent = parts.pasteConsent;
    env.desktop.pasteboard = parts.insertion.generalPasteboard;
    env.desktop.permissions = PermissionOperations::system(parts.permissions);

    env.speech = SpeechEngineOperations::system();
    env.system.mainQueue = backends->mainQueue;
    env.system.globalQueue = backends->globalQueue;
    env.system.powerEvents = std::make_shared<LogindPowerEvents>();
    env.audio.hardware = backends->audioHardware.get();
    env.audio.soundPlayer = std::make_shared<PulseSoundPlayer>();
    env.views.userDefaults = std::make_shared<QtUserDefaults>();
    // The desktop's consent dialog is asked for at once, so no dictation waits for it; on a first
    // run only at the welcome's step that explains it, where a newcomer knows what it is for.
    if (parts.askForConsent && env.views.userDefaults->boolForKey(UserDefaults::welcomeCompletedKey))
        parts.askForConsent();
    // Must exist before the next two lines, which copy `backends.downloadStatus`; before this line
    // it is null.
    backends->downloadStatus = std::make_shared<DownloadStatusCenter>();
    env.views.windowCoordinator = makeWindowCoordinator(*backends, parts, env.views.userDefaults);
    env.views.makeStatusBar = statusBarMaker(*backends, parts);
    return backends;
}

// Forwards to the free function of the same name; no desktop is chosen here.
std::unique_ptr<KeyboardProbe> DesktopBackends::makeKeyboardProbe() { return app::makeKeyboardProbe(); }

// The choice error is not reported; the caller only sees null when no desktop can be chosen.
std::unique_ptr<RouteReport> DesktopBackends::probeRoutes(const HotkeyConfig& hotkey) {
    std::string error;
    const auto desktop = chooseDesktop(error);
    return desktop ? desktop->probeRoutes(hotkey) : nullptr;
}

std::optional<std::string> DesktopBackends::chosenHotkeyWarning(const HotkeyConfig& hotkey) {
    std::string error;
    const auto desktop = chooseDesktop(error);
    return desktop ? desktop->chosenHotkeyWarning(hotkey) : std::nullopt;
}

}  // namespace parlo::app
