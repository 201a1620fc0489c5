/*
 * Answers focus queries by joining the shared AtspiFocusTracker's last report with the X input
 * focus. Roles are mapped onto AX names. A report is dropped when no window has the focus, when
 * the focused window's class is one whose accessible focus misleads, or when the focus now differs
 * from the window that had it when the report was made.
 */
#include "linux/desktop/AtspiFocusQuery.h"

#include "linux/desktop/AtspiFocusTracker.h"
#include "x11/TerminalEmulators.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>

namespace parlo {

std::string AtspiFocusQuery::roleName(int atspiRole) {
    switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return "AXTextField";
    case ATSPI_ROLE_TEXT:
        return "AXTextArea";
    case ATSPI_ROLE_COMBO_BOX:
        return "AXComboBox";
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return "AXButton";
    case ATSPI_ROLE_CHECK_BOX:
        return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
        return "AXRadioButton";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return "AXMenuItem";
    default:
        break;
    }
    // Roles without a mapping fall back to AT-SPI's own name, which is copied before it is freed;
    // a null name gives empty.
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(atspiRole));
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

// With no connection, display_ stays null: focusedWindow returns none and focusedElement returns
// the tracker's report unchecked.
AtspiFocusQuery::AtspiFocusQuery(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)),
      display_(connection_ ? connection_->display() : nullptr),
      tracker_(AtspiFocusTracker::shared()) {}

AtspiFocusQuery::~AtspiFocusQuery() = default;

std::optional<std::string> AtspiFocusQuery::focusedWindow() {
    if (!display_) return std::nullopt;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // A focus window of 60817415 gives "x11:60817415".
    return "x11:" + std::to_string(focus);
}

FocusReport AtspiFocusQuery::focusedElement() {
    const AtspiFocusTracker::Focus tracked = tracker_->current();
    // The application name starts as the tracker's and is replaced by the X window class when one
    // is found.
    FocusReport report = tracked.report;
    report.application = tracked.application;
    if (!display_) return report;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // PointerRoot and the root window hand keys to whatever lies under the pointer, often
    // the desktop itself; a paste there would take the dictation off the clipboard unseen.
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display_))
        return FocusReport{FocusReport::Kind::noApplication, {}, false, {}, "no window has the input focus"};
    // Both class names of the focused window are checked, and either one can mark the focus as
    // misleading.
    const auto names = TerminalEmulators::focusedWindowClass(display_);
    if (names) report.application = names->second;
    if (names && (TerminalEmulators::accessibleFocusUnreliable(names->first) ||
                  TerminalEmulators::accessibleFocusUnreliable(names->second)))
        return undetermined(report.application, misleadingFocus);
    // xFocus was read when the tracker recorded its report; a mismatch means the keys now go to a
    // window AT-SPI did not report.
    if (tracked.xFocus != focus) return undetermined(report.application, staleReport);
    return report;
}

FocusReport AtspiFocusQuery::undetermined(std::string application, const char* reason) {
    return FocusReport{FocusReport::Kind::undetermined, {}, false, std::move(application), reason};
}

}  // namespace parlo
