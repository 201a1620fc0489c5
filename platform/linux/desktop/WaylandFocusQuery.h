#pragma once

#include "linux/desktop/AtspiFocusTracker.h"
#include "ports/ActiveWindow.h"
#include "ports/FocusQuery.h"
#include "ports/PasteShortcut.h"
#include "x11/X11Connection.h"

#include <memory>
#include <optional>
#include <string>

namespace parlo {

// The focused element in a Wayland session: what AT-SPI last reported, as long as it was reported
// for the window that has the keyboard now. An application that never says it lost the focus
// (gvim through XWayland) leaves its report behind when the user moves on, so the report is held
// against the compositor's list of windows where it shares one (wlroots), and against XWayland's
// input focus, which moves whenever an X window gains or loses the keyboard. No X window with the
// focus means a Wayland window has it, not that none has. Main thread.
class WaylandFocusQuery : public FocusQuery {
public:
    // Either may be null: the compositor keeps its list to itself, or no XWayland answers.
    WaylandFocusQuery(std::shared_ptr<ActiveWindow> windows, std::shared_ptr<X11Connection> xwayland);

    FocusReport focusedElement() override;
    // The application the compositor's list names active, else XWayland's input focus window.
    std::optional<std::string> focusedWindow() override;
    // The focused application's paste key: the application named by the compositor's list, else by
    // XWayland where an X window is active, else by AT-SPI while its report is current (Konsole and
    // the other applications that speak it); Control+V when none names one.
    PasteShortcut pasteShortcut();

private:
    struct Names {
        std::string instance, className;
    };
    bool reportIsCurrent(const AtspiFocusTracker::Focus& tracked);
    std::optional<Names> activeApplication(const AtspiFocusTracker::Focus& tracked, bool current);

    std::shared_ptr<ActiveWindow> windows_;
    std::shared_ptr<X11Connection> xwayland_;
    std::shared_ptr<AtspiFocusTracker> tracker_;
};

}  // namespace parlo
