/*
 * Names both routes when a display answered at construction, or reports both missing with the same
 * hint to start inside the desktop session.
 */
#include "X11RouteReport.h"

namespace parlo::app {

namespace {
constexpr const char* noDisplay = "start Parlo inside your desktop session (no X display answers)";
}

RouteStatus X11RouteReport::hotkeyRoute() { return display_ ? RouteStatus{"X11 grab", {}} : RouteStatus{{}, noDisplay}; }

RouteStatus X11RouteReport::pasteRoute() {
    return display_ ? RouteStatus{"X11 clipboard and XTEST keys", {}} : RouteStatus{{}, noDisplay};
}

}  // namespace parlo::app
