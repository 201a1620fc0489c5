#include "DesktopBackends.h"

#include "QtMainQueue.h"
#include "QtPasteboard.h"
#include "QtUserDefaults.h"
#include "LogindPowerEvents.h"
#include "linux/audio/PulseAudioHardware.h"
#include "linux/audio/PulseSoundPlayer.h"
#include "linux/desktop/AtspiFocusQuery.h"
#include "linux/desktop/LinuxPermissionServices.h"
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
    DesktopServices::install({backends->pasteboard, std::make_shared<X11KeyboardLayout>(),
                              std::make_shared<XTestKeystrokeSender>(), std::make_shared<AtspiFocusQuery>(),
                              permissions, backends->mainQueue});

    AppDelegate::Environment& env = backends->environment;
    env.mainQueue = backends->mainQueue;
    env.globalQueue = backends->globalQueue;
    env.audioHardware = backends->audioHardware.get();
    env.keyEventMonitor = std::make_shared<X11KeyEventMonitor>(*backends->mainQueue);
    env.windowCoordinator = std::make_shared<TextOnlyWindowCoordinator>();
    env.userDefaults = std::make_shared<QtUserDefaults>();
    env.soundPlayer = std::make_shared<PulseSoundPlayer>();
    env.powerEvents = std::make_shared<LogindPowerEvents>();
    env.pasteboard = backends->pasteboard;
    env.permissions = PermissionOperations::system(permissions);
    return backends;
}

}  // namespace parlo::app
