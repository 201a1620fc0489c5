#pragma once

#include "DesktopSession.h"
#include "WaylandDesktopParts.h"
#include "controller/AppDelegate.h"
#include "ports/KeyboardProbe.h"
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

// Every Linux backend of the running application, built once on the main thread after the
// QApplication. The one place that chooses them: another desktop (Wayland, the Mac) is a matter of
// another builder.
struct DesktopBackends {
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<ThreadPoolGlobalQueue> globalQueue;
    std::unique_ptr<PulseAudioHardware> audioHardware;
    std::shared_ptr<TextInsertionPasteboard> pasteboard;  // null: the session offers none
    std::shared_ptr<DownloadStatusCenter> downloadStatus;
    // The hotkey as `parlo ptt` reports it; it presses the hotkey the start hands it.
    std::shared_ptr<PushToTalkKeyMonitor> pushToTalk;
    std::unique_ptr<PushToTalkBusService> pushToTalkService;
    std::unique_ptr<WaylandDesktopParts> wayland;  // on a Wayland session
    std::string startLine;  // what the session offers, said at start; empty: nothing to say
    std::shared_ptr<RouteReport> routes;  // how the hotkey and the paste reach across the session
    std::function<std::vector<HotkeyConfig>()> configuredHotkeys;  // as followHotkeys() was told them
    AppDelegate::Environment environment;

    // Null when the Wayland compositor does not answer. `desktopLost` runs on the main thread when
    // the compositor goes away.
    static std::unique_ptr<DesktopBackends> build(DesktopSession session, std::function<void()> desktopLost);
    // The configured hotkeys, for the routes that must know which keys to press or watch.
    void followHotkeys(std::function<std::vector<HotkeyConfig>()> hotkeys);

    // What `parlo start` and `parlo status` ask of the session before anything is built, each
    // through a connection of its own.
    // The display the backends need accepts a connection.
    static bool canOpenDisplay();
    // A Wayland session, where X clients (and so our keys and pastes) run under XWayland.
    static bool isWaylandSession();
    static std::unique_ptr<KeyboardProbe> makeKeyboardProbe();
    // The routes `parlo status` can tell without a running copy; null when no session can be chosen.
    static std::unique_ptr<RouteReport> probeRoutes(const HotkeyConfig& hotkey);
    // What `parlo set-hotkey` warns of a hotkey this session's start could not serve as chosen.
    static std::optional<std::string> chosenHotkeyWarning(const HotkeyConfig& hotkey);

    ~DesktopBackends();
};

}  // namespace parlo::app
