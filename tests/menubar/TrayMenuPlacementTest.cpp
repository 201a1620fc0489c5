/*
 * Checks TrayMenuPlacement::topLeft for a tray icon on panels along each screen edge: each case's
 * expected corner, and that the placed menu neither covers the icon nor leaves the screen.
 */
#include "TrayMenuPlacement.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

// A 1920 × 1080 screen and a 200 × 300 menu, with the tray icon on a panel along each edge.
TEST(TrayMenuPlacement, TheMenuOpensBesideTheIconAwayFromThePanelAndOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize menu(200, 300);
    struct Case {
        const char* what;
        QRect icon;
        // The area the panels leave free; in the fourth case the menu's top comes from its top
        // edge, 32, not from the icon.
        QRect usable;
        // In the first case the right edges line up (1920 - 200 = 1720) and the top sits at the
        // icon's bottom, 24.
        QPoint expected;
    };
    const Case cases[] = {
        {"top panel, right corner: right edges lined up", {1896, 0, 24, 24}, screen, {1720, 24}},
        {"top panel, left corner", {0, 0, 24, 24}, screen, {0, 24}},
        {"icon centred on a 30 pixel top panel", {1800, 3, 24, 24}, screen, {1624, 30}},
        {"top panel that reserves more room than it shows", {1800, 2, 24, 24}, {0, 32, 1920, 1048}, {1624, 32}},
        {"bottom panel, right corner", {1896, 1056, 24, 24}, screen, {1720, 756}},
        {"left panel, near the bottom: bottom edges lined up", {0, 1000, 24, 24}, screen, {24, 724}},
        {"right panel, middle", {1896, 500, 24, 24}, screen, {1696, 500}},
        {"icon centred on a 28 pixel bottom panel", {100, 1054, 24, 24}, screen, {100, 752}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = TrayMenuPlacement::topLeft(c.icon, menu, screen, c.usable);
        EXPECT_EQ(at, c.expected);
        const QRect placed(at, menu);
        EXPECT_FALSE(placed.intersects(c.icon));
        EXPECT_TRUE(screen.contains(placed));
    }
}

}  // namespace
}  // namespace parlo
