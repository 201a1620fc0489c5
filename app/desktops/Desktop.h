#pragma once

#include "DesktopParts.h"
#include "keys/HotkeyConfig.h"
#include "ports/KeyboardProbe.h"
#include "ports/MainQueue.h"
#include "ports/RouteStatus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlo::app {

// One kind of desktop session (X11, a wlroots compositor, a Wayland desktop that presses keys
// only through its portal): what `parlo start` needs of it before anything is built, the
// connection it keeps from then on, the parts it builds and what happens when it goes away. The
// session is chosen once (chooseDesktop); everything after asks the Desktop, never the session.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Why `parlo start` cannot run in this session, as its error line; absent when it can.
    virtual std::optional<std::string> startError() const = 0;
    // The Qt platform the windows use: they go where the keys and pastes go.
    virtual const char* windowPlatform() const = 0;
    // What the start says of the session before it builds its parts. Main thread.
    virtual void sayBeforeStart() {}
    // The session's parts, built once on the main thread after the QApplication; `pttReceiver`
    // tells whether `parlo ptt` can reach this copy.
    virtual DesktopParts build(const std::shared_ptr<MainQueue>& mainQueue, bool pttReceiver) = 0;
    // Ends the start when the display or compositor goes away. `cleanUp` runs where the normal quit
    // cannot (the recorder, an unfinished take, the instance lock). Main thread, after build().
    virtual void endWithDisplay(std::function<void()> cleanUp) = 0;

    // The routes `parlo status` can tell without a running copy.
    virtual std::unique_ptr<RouteReport> probeRoutes(const HotkeyConfig& hotkey) = 0;
    // What `parlo set-hotkey` warns of a hotkey this session's start could not serve as chosen.
    virtual std::optional<std::string> chosenHotkeyWarning(const HotkeyConfig&) { return std::nullopt; }
};

// The session `parlo start` and `parlo status` run in: PARLO_DESKTOP=x11|wayland when set, else
// Wayland wherever WAYLAND_DISPLAY is set, else X11. Null, with the error line, for any other
// PARLO_DESKTOP. On Wayland it connects to the compositor, keeps that connection and tells a
// compositor with a virtual keyboard from one that presses keys only through its portal.
std::unique_ptr<Desktop> chooseDesktop(std::string& error);

// The X11 keyboard's keys, for the Fn warnings of the commands.
std::unique_ptr<KeyboardProbe> makeKeyboardProbe();

}  // namespace parlo::app
