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
    // The display shows when no window has the focus; without one the accessibility tree alone
    // tells (a Wayland session has WaylandFocusQuery).
    explicit AtspiFocusQuery(std::shared_ptr<X11Connection> connection = std::make_shared<X11Connection>());
    ~AtspiFocusQuery() override;
    AtspiFocusQuery(const AtspiFocusQuery&) = delete;
    AtspiFocusQuery& operator=(const AtspiFocusQuery&) = delete;

    // No application when the X server gives no window the input focus (None, PointerRoot or
    // the root window); otherwise what AT-SPI reports.
    FocusReport focusedElement() override;
    // The X input focus window; without X, none: the Wayland session asks its WaylandFocusQuery.
    std::optional<std::string> focusedWindow() override;

    // Maps an AT-SPI role (AtspiRole) onto the names TextInserter classifies; other roles keep
    // their AT-SPI name.
    static std::string roleName(int atspiRole);

    // Why a report is not taken, in the trace's words.
    static constexpr const char* misleadingFocus = "its accessible focus does not say where the keys go";
    static constexpr const char* staleReport = "the accessible focus was reported for another window";
    static FocusReport undetermined(std::string application, const char* reason);

private:
    std::shared_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    std::shared_ptr<AtspiFocusTracker> tracker_;
};

}  // namespace parlo
