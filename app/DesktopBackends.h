#pragma once

#include "controller/AppDelegate.h"
#include "platform/KeyboardProbe.h"
#include "speech/DownloadStatusCenter.h"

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

    // What `parlo start` and `parlo status` ask of the session before anything is built, each
    // through a connection of its own.
    // The display the backends need accepts a connection.
    static bool canOpenDisplay();
    // A Wayland session, where X clients (and so our keys and pastes) run under XWayland.
    static bool isWaylandSession();
    static std::unique_ptr<KeyboardProbe> makeKeyboardProbe();

    ~DesktopBackends();
};

}  // namespace parlo::app
