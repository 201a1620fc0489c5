#include "linux/desktop/WaylandFocusQuery.h"

#include "linux/desktop/AtspiFocusQuery.h"
#include "x11/TerminalEmulators.h"

#include <X11/Xlib.h>

namespace parlo {

WaylandFocusQuery::WaylandFocusQuery(std::shared_ptr<ActiveWindow> windows, std::shared_ptr<X11Connection> xwayland)
    : windows_(std::move(windows)), xwayland_(std::move(xwayland)), tracker_(AtspiFocusTracker::shared()) {}

bool WaylandFocusQuery::reportIsCurrent(const AtspiFocusTracker::Focus& tracked) {
    if (windows_ && windows_->activeSince() > tracked.reportedAt) return false;
    Display* display = xwayland_ ? xwayland_->display() : nullptr;
    if (!display) return true;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == tracked.xFocus;
}

std::optional<WaylandFocusQuery::Names> WaylandFocusQuery::activeApplication(const AtspiFocusTracker::Focus& tracked,
                                                                             bool current) {
    if (windows_)
        if (const auto id = windows_->activeApplication(); id && !id->empty()) return Names{*id, *id};
    if (const auto names = TerminalEmulators::activeWindowClass(xwayland_ ? xwayland_->display() : nullptr))
        return Names{names->first, names->second};
    if (current && !tracked.application.empty()) return Names{tracked.application, tracked.application};
    return std::nullopt;
}

FocusReport WaylandFocusQuery::focusedElement() {
    const AtspiFocusTracker::Focus tracked = tracker_->current();
    const bool current = reportIsCurrent(tracked);
    const auto names = activeApplication(tracked, current);
    const std::string application = names ? names->className : std::string();
    if (names && (TerminalEmulators::accessibleFocusUnreliable(names->instance) ||
                  TerminalEmulators::accessibleFocusUnreliable(names->className)))
        return AtspiFocusQuery::undetermined(application, AtspiFocusQuery::misleadingFocus);
    if (!current) return AtspiFocusQuery::undetermined(application, AtspiFocusQuery::staleReport);
    FocusReport report = tracked.report;
    report.application = application;
    return report;
}

std::optional<std::string> WaylandFocusQuery::focusedWindow() {
    if (windows_)
        if (const auto id = windows_->activeApplication(); id && !id->empty()) return "application:" + *id;
    Display* display = xwayland_ ? xwayland_->display() : nullptr;
    if (!display) return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // No X window with the focus: some Wayland window has it, but not one that can be named.
    if (focus == None || focus == PointerRoot) return std::nullopt;
    return "x11:" + std::to_string(focus);
}

PasteShortcut WaylandFocusQuery::pasteShortcut() {
    const AtspiFocusTracker::Focus tracked = tracker_->current();
    const auto names = activeApplication(tracked, reportIsCurrent(tracked));
    return names ? TerminalEmulators::pasteShortcutFor(names->instance, names->className) : PasteShortcut::controlV;
}

}  // namespace parlo
