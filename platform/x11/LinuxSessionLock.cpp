/*
 * Decides whether the session counts as locked from up to three optional sources: the screen saver
 * query, whether the focused top-level window looks like a locker's, and whether the key monitor
 * sees the keyboard grabbed by another client. The focus check speaks XCB on the Xlib display's
 * own connection. It climbs from the focus to the root's child, then checks that window's
 * attributes and compares its geometry with the root's.
 */
#include "x11/LinuxSessionLock.h"

#include "x11/X11Connection.h"
#include "x11/X11KeyEventMonitor.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace parlo {

namespace {

// XCB replies are allocated with malloc and must be released with free, so the pointer carries
// free as its deleter.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// The window right below the root that holds `window`, or none. Errors come back in the replies
// (a window gone meanwhile), never through an error handler.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t& root) {
    // The climb is capped at 64 levels, so a malformed tree still ends, with none.
    for (int depth = 0; depth < 64; ++depth) {
        const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        // The root is handed back so the caller can measure the screen.
        root = tree->root;
        if (window == tree->root) return XCB_WINDOW_NONE;
        // A parent equal to the root makes this window the top-level one.
        if (tree->parent == tree->root) return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

}  // namespace

LinuxSessionLock::LinuxSessionLock(std::shared_ptr<X11KeyEventMonitor> monitor, ScreenSaverQuery screenSaver,
                                   std::shared_ptr<X11Connection> display)
    : monitor_(std::move(monitor)), screenSaver_(std::move(screenSaver)), display_(std::move(display)) {}

bool LinuxSessionLock::screenSaverActive() { return screenSaver_ && screenSaver_(); }

bool LinuxSessionLock::lockerHasFocus() {
    Display* display = display_ ? display_->display() : nullptr;
    if (!display) return false;
    xcb_connection_t* connection = XGetXCBConnection(display);
    const auto focus = owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // None and PointerRoot name no single window, so no locker can be said to hold the focus.
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
    xcb_window_t root = XCB_WINDOW_NONE;
    const xcb_window_t top = topLevelOf(connection, focus->focus, root);
    if (top == XCB_WINDOW_NONE) return false;
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, top), nullptr));
    // The window must be override-redirect and viewable, that is, mapped outside the window
    // manager's control.
    if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    const auto window = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr));
    const auto screen = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
    if (!window || !screen) return false;
    // Example: a 1920x1080 window at (0,0) on a 1920x1080 root covers the screen; one at (10,0)
    // does not.
    return window->x <= 0 && window->y <= 0 && window->x + window->width >= screen->width &&
           window->y + window->height >= screen->height;
}

bool LinuxSessionLock::isLocked() {
    // Evaluation stops at the first source that says locked, so the later ones are then not asked.
    return screenSaverActive() || lockerHasFocus() || (monitor_ && monitor_->keyboardGrabbedElsewhere());
}

}  // namespace parlo
