#include "DesktopBackends.h"

#include "QtMainQueue.h"
#include "QtPasteboard.h"
#include "QtUserDefaults.h"
#include "TrayStatusItem.h"
#include "controller/Permissions.h"

#include <QCoreApplication>
#include "LogindPowerEvents.h"
#include "linux/audio/PulseAudioHardware.h"
#include "linux/audio/PulseSoundPlayer.h"
#include "linux/desktop/AtspiFocusQuery.h"
#include "linux/desktop/LinuxPermissionServices.h"
#include "linux/desktop/LinuxSessionLock.h"
#include "linux/desktop/X11KeyEventMonitor.h"
#include "linux/desktop/X11KeyboardLayout.h"
#include "linux/desktop/XTestKeystrokeSender.h"
#include "platform/DesktopServices.h"
#include "platform/ThreadPoolGlobalQueue.h"

namespace parlo::app {

DesktopBackends::~DesktopBackends() = default;

std::unique_ptr<DesktopBackends> DesktopBackends::build() {
    auto backends = std::make_unique<DesktopBackends>();
    backends->mainQueue = std::make_shared<QtMainQueue>();
    backends->globalQueue = std::make_shared<ThreadPoolGlobalQueue>();
    backends->audioHardware = std::make_unique<PulseAudioHardware>();
    backends->pasteboard = std::make_shared<QtPasteboard>();
    auto permissions = std::make_shared<LinuxPermissionServices>();

    // Text insertion and the permission operations take their desktop parts from here.
    DesktopServices::install({.generalPasteboard = backends->pasteboard,
                              .keyboardLayout = std::make_shared<X11KeyboardLayout>(),
                              .keystrokeSender = std::make_shared<XTestKeystrokeSender>(),
                              .focusQuery = std::make_shared<AtspiFocusQuery>(),
                              .permissions = permissions,
                              .mainQueue = backends->mainQueue,
                              .selectionPasteboard = std::make_shared<QtPasteboard>(QClipboard::Selection)});

    AppDelegate::Environment& env = backends->environment;
    env.mainQueue = backends->mainQueue;
    env.globalQueue = backends->globalQueue;
    env.audioHardware = backends->audioHardware.get();
    auto keyMonitor = std::make_shared<X11KeyEventMonitor>(*backends->mainQueue);
    env.keyEventMonitor = keyMonitor;
    env.sessionLocked = [lock = std::make_shared<LinuxSessionLock>(keyMonitor)] { return lock->isLocked(); };
    env.windowCoordinator = std::make_shared<TextOnlyWindowCoordinator>();
    env.userDefaults = std::make_shared<QtUserDefaults>();
    env.soundPlayer = std::make_shared<PulseSoundPlayer>();
    env.powerEvents = std::make_shared<LogindPowerEvents>();
    env.pasteboard = backends->pasteboard;
    env.permissions = PermissionOperations::system(permissions);

    backends->downloadStatus = std::make_shared<DownloadStatusCenter>();
    env.makeStatusBar = [mainQueue = backends->mainQueue, pasteboard = backends->pasteboard,
                         downloadStatus = backends->downloadStatus, defaults = env.userDefaults,
                         windows = env.windowCoordinator](AppDelegate& delegate) {
        StatusBarController::Dependencies dependencies;
        dependencies.view = std::make_shared<TrayStatusItem>();
        dependencies.mainQueue = mainQueue;
        dependencies.userDefaults = defaults;
        dependencies.lastDictation = [weak = delegate.weak_from_this()]() -> std::optional<std::string> {
            if (auto owner = weak.lock()) return owner->lastTranscription();
            return std::nullopt;
        };
        dependencies.pasteboard = pasteboard;
        dependencies.windows = windows;
        dependencies.openAccessibilitySettings = [] { Permissions::openAccessibilitySettings(); };
        // The normal termination, so the recorder is torn down and the lock released.
        dependencies.quit = [] { QCoreApplication::quit(); };
        dependencies.downloadStatus = downloadStatus;
        return std::make_shared<StatusBarController>(std::move(dependencies));
    };
    return backends;
}

}  // namespace parlo::app
