#pragma once

#include "controller/AppDelegate.h"
#include "menubar/DownloadStatusCenter.h"

#include <memory>

namespace parlo {
class PulseAudioHardware;
class PushToTalkBusService;
class PushToTalkKeyMonitor;
class QtMainQueue;
class QtPasteboard;
class ThreadPoolGlobalQueue;
}  // namespace parlo

namespace parlo::app {

// Every Linux backend of the running application, built once on the main thread after the
// QApplication. The one place that chooses them: another desktop (Wayland, the Mac) is a matter of
// another builder.
struct DesktopBackends {
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<ThreadPoolGlobalQueue> globalQueue;
    std::unique_ptr<PulseAudioHardware> audioHardware;
    std::shared_ptr<QtPasteboard> pasteboard;
    std::shared_ptr<DownloadStatusCenter> downloadStatus;
    // The hotkey as `parlo ptt` reports it; it presses the hotkey the start hands it.
    std::shared_ptr<PushToTalkKeyMonitor> pushToTalk;
    std::unique_ptr<PushToTalkBusService> pushToTalkService;
    AppDelegate::Environment environment;

    static std::unique_ptr<DesktopBackends> build();
    ~DesktopBackends();
};

}  // namespace parlo::app
