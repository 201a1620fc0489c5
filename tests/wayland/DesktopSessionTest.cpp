/*
 * Checks chooseDesktopSession: an unset or empty PARLO_DESKTOP picks Wayland only when
 * WAYLAND_DISPLAY is set and not empty, the exact values "x11" and "wayland" override the display,
 * and any other value, "Wayland" included, chooses nothing and fills the error text.
 */
#include "DesktopSession.h"

#include <gtest/gtest.h>

namespace parlo::app {
namespace {

TEST(DesktopSession, WaylandWhereItsDisplayIsSetUnlessParloDesktopSaysOtherwise) {
    struct Case {
        const char* parloDesktop;
        const char* waylandDisplay;
        std::optional<DesktopSession> chosen;
    };
    const Case cases[] = {
        {nullptr, nullptr, DesktopSession::x11},
        {nullptr, "", DesktopSession::x11},
        {nullptr, "wayland-1", DesktopSession::wayland},
        {"", "wayland-1", DesktopSession::wayland},
        {"x11", "wayland-1", DesktopSession::x11},
        {"wayland", nullptr, DesktopSession::wayland},
        {"Wayland", "wayland-1", std::nullopt},
        {"xorg", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(chooseDesktopSession(c.parloDesktop, c.waylandDisplay, error), c.chosen)
            << (c.parloDesktop ? c.parloDesktop : "(unset)") << " " << (c.waylandDisplay ? c.waylandDisplay : "(unset)");
        // The error stays empty exactly when a session is chosen.
        EXPECT_EQ(error.empty(), c.chosen.has_value());
    }
    std::string error;
    chooseDesktopSession("xorg", nullptr, error);
    EXPECT_EQ(error, "Error: PARLO_DESKTOP must be x11 or wayland, not \"xorg\".");
}

}  // namespace
}  // namespace parlo::app
