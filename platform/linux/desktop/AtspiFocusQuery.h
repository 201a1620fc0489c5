#pragma once

#include "x11/X11Connection.h"
#include "ports/FocusQuery.h"

#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace parlo {

class AtspiFocusTracker;

// The focused element through AT-SPI: the object that last reported gaining the focus, its role
// mapped onto the classification vocabulary and its EDITABLE state, as the process's
// AtspiFocusTracker keeps it. A report made while another X window had the input focus is stale
// (the focus went to a window AT-SPI cannot see) and counts as undetermined, as does everything
// without an accessibility bus, and so is every report inside an application whose accessible
// focus is known to mislead (TerminalEmulators). A few X round trips, no D-Bus call; main thread.
class AtspiFocusQuery : public FocusQuery {
public:
    // The display shows when no window has the focus.
    // Null `connection`: no X window holds the focus (a Wayland session, where XWayland's input
    // focus says nothing of the Wayland windows), and the accessibility tree alone tells.
    explicit AtspiFocusQuery(std::shared_ptr<X11Connection> connection = std::make_shared<X11Connection>());
    ~AtspiFocusQuery() override;
    AtspiFocusQuery(const AtspiFocusQuery&) = delete;
    AtspiFocusQuery& operator=(const AtspiFocusQuery&) = delete;

    // No application when the X server gives no window the input focus (None, PointerRoot or
    // the root window); otherwise what AT-SPI reports.
    FocusReport focusedElement() override;
    // The X input focus window; without X, the focused application as AT-SPI names it.
    std::optional<std::string> focusedWindow() override;
    // The focused application as AT-SPI names it ("gnome-terminal-server"); empty when unknown.
    std::string focusedApplication() const;

    // Maps an AT-SPI role (AtspiRole) onto the names TextInserter classifies; other roles keep
    // their AT-SPI name.
    static std::string roleName(int atspiRole);

private:
    std::shared_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    std::shared_ptr<AtspiFocusTracker> tracker_;
};

}  // namespace parlo
