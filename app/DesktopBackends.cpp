#include "DesktopBackends.h"

#include "PushToTalkBusService.h"
#include "QtMainQueue.h"
#include "QtPasteboard.h"
#include "QtSelectionRequests.h"
#include "QtUserDefaults.h"
#include "QtWindowCoordinator.h"
#include "audio/AudioDeviceManager.h"
#include "TrayStatusItem.h"
#include "controller/Permissions.h"

#include <QCoreApplication>
#include "LogindPowerEvents.h"
#include "SessionScreenSaver.h"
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
    services.welcomePermissions = WelcomeModel::Permissions::system(permissions);
    services.userDefaults = defaults;
    services.quit = [] { QCoreApplication::quit(); };
    services.keyVocabulary = std::make_shared<X11KeyVocabulary>();
    if (const auto* wayland = backends.wayland.get(); wayland && wayland->desktopShortcut) {
        services.desktopHotkey = [wayland] { return wayland->assignedHotkey(); };
        services.configureDesktopHotkey = [shortcut = wayland->desktopShortcut] { return shortcut->configure(); };
    }
    return QtWindowCoordinator::create(std::move(services));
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
        backends->wayland = WaylandDesktopParts::build(*backends->mainQueue, std::make_shared<LinuxPermissionServices>(),
                                                       backends->pushToTalkService->isExported(),
                                                       std::move(desktopLost));
        if (!backends->wayland) return nullptr;
        backends->pasteboard = backends->wayland->clipboard;
        selection = backends->wayland->selection;
        keystrokeSender = backends->wayland->keystrokeSender;
        permissions = backends->wayland->permissions;
        focusQuery = std::make_shared<AtspiFocusQuery>();
        if (backends->wayland->keyboardRoute) keyRoutes.push_back(backends->wayland->keyboardRoute);
        if (backends->wayland->desktopShortcut) keyRoutes.push_back(backends->wayland->desktopShortcut);
        env.whenHotkeyReady = [parts = backends->wayland.get()](std::function<void()> task) {
            parts->whenHotkeyReady(std::move(task));
        };
        backends->startLine = backends->wayland->startLine;
    } else {
        // The main thread's one connection to the X display.
        auto display = std::make_shared<X11Connection>();
        permissions = std::make_shared<LinuxPermissionServices>(std::string(), display);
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
            });
        auto keyMonitor = std::make_shared<X11KeyEventMonitor>(*backends->mainQueue);
        keyRoutes.push_back(keyMonitor);
        auto screenSaver = std::make_shared<SessionScreenSaver>();
        env.sessionLocked = [lock = std::make_shared<LinuxSessionLock>(keyMonitor, [screenSaver] {
                                 return screenSaver->isActive();
                             })] { return lock->isLocked(); };
    }

    // Text insertion takes its desktop parts from here.
    const DesktopServices services{.generalPasteboard = backends->pasteboard,
                                   .keyboardLayout = keyboardLayout,
                                   .keystrokeSender = keystrokeSender,
                                   .focusQuery = focusQuery,
                                   .mainQueue = backends->mainQueue,
                                   .selectionPasteboard = selection,
                                   .pasteboardOwnership = ownership};
    env.makeTextInserter = [services] { return std::make_shared<TextInserter>(services); };

    env.mainQueue = backends->mainQueue;
    env.globalQueue = backends->globalQueue;
    env.audioHardware = backends->audioHardware.get();
    env.keyEventMonitor = std::make_shared<KeyEventMonitorSet>(std::move(keyRoutes));
    env.userDefaults = std::make_shared<QtUserDefaults>();
    backends->downloadStatus = std::make_shared<DownloadStatusCenter>();
    env.windowCoordinator = makeWindowCoordinator(*backends, permissions, env.userDefaults);
    env.soundPlayer = std::make_shared<PulseSoundPlayer>();
    env.powerEvents = std::make_shared<LogindPowerEvents>();
    env.pasteboard = backends->pasteboard;
    env.permissions = PermissionOperations::system(permissions);

    env.makeStatusBar = [mainQueue = backends->mainQueue, pasteboard = backends->pasteboard,
                         downloadStatus = backends->downloadStatus, defaults = env.userDefaults,
                         windows = env.windowCoordinator, permissions,
                         wayland = backends->wayland.get()](AppDelegate& delegate) {
        StatusBarController::Dependencies dependencies;
        if (wayland) {
            dependencies.assignedHotkey = [wayland] { return wayland->assignedHotkey(); };
            wayland->hotkeyChanged = [weak = delegate.weak_from_this()] {
                if (const auto owner = weak.lock(); owner && owner->statusBar()) owner->statusBar()->buildMenu();
            };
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
        dependencies.openAccessibilitySettings = [permissions] { Permissions::openAccessibilitySettings(permissions); };
        // The normal termination, so the recorder is torn down and the lock released.
        dependencies.quit = [] { QCoreApplication::quit(); };
        dependencies.downloadStatus = downloadStatus;
        return std::make_shared<StatusBarController>(std::move(dependencies));
    };
    return backends;
}

bool DesktopBackends::canOpenDisplay() { return X11Session::canOpenDisplay(); }

bool DesktopBackends::isWaylandSession() { return X11Session::isWaylandSession(); }

std::unique_ptr<KeyboardProbe> DesktopBackends::makeKeyboardProbe() {
    return std::make_unique<X11KeyboardProbe>(std::make_shared<X11Connection>());
}

}  // namespace parlo::app
