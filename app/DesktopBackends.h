#pragma once

#include "controller/AppDelegate.h"
#include "ports/KeyboardProbe.h"
#include "ports/RouteStatus.h"
#include "speech/DownloadStatusCenter.h"

#include <memory>

namespace parlo {
class PulseAudioHardware;
class PushToTalkBusService;
class PushToTalkKeyMonitor;
class QtMainQueue;
class ThreadPoolGlobalQueue;
}  // namespace parlo

namespace parlo::app {

class Desktop;

// Every backend of the running application, built once on the main thread after the QApplication:
// the session's own parts from its Desktop, and the wiring every session shares (sound, queues,
// `parlo ptt`, the windows and the status item) written once.
struct DesktopBackends {
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<ThreadPoolGlobalQueue> globalQueue;
    std::unique_ptr<PulseAudioHardware> audioHardware;
    std::shared_ptr<DownloadStatusCenter> downloadStatus;
    // The hotkey as `parlo ptt` reports it.
    std::shared_ptr<PushToTalkKeyMonitor> pushToTalk;
    std::unique_ptr<PushToTalkBusService> pushToTalkService;
    std::string startLine;  // what the session offers, said at start; empty: nothing to say
    std::shared_ptr<RouteReport> routes;  // how the hotkey and the paste reach across the session
    // The configured hotkeys in words, for the route `parlo status` asks of the running copy.
    std::function<std::string()> hotkeySummary;
    AppDelegate::Environment environment;

    static std::unique_ptr<DesktopBackends> build(Desktop& desktop);

    // What the commands ask of the session without a running copy.
    static std::unique_ptr<KeyboardProbe> makeKeyboardProbe();
    // The routes `parlo status` can tell; null when no session can be chosen.
    static std::unique_ptr<RouteReport> probeRoutes(const HotkeyConfig& hotkey);
    // What `parlo set-hotkey` warns of a hotkey this session's start could not serve as chosen.
    static std::optional<std::string> chosenHotkeyWarning(const HotkeyConfig& hotkey);

    ~DesktopBackends();
};

}  // namespace parlo::app
