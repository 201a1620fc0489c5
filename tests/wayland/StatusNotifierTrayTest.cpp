// The status item on Wayland, where only a StatusNotifierItem host can show it: a stand-in host on
// the test's session bus registers Parlo's item and reads what a panel reads. Still states name a
// symbolic icon of the theme, which the panel draws in its own colours; the recording animation
// goes as pixels.
#include "support/DesktopPump.h"
#include "support/HeadlessSway.h"
#include "support/InstalledParlo.h"
#include "support/StatusNotifierHost.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace parlo {
namespace {

using test::pumpUntil;

TEST(StatusNotifierTray, StillStatesNameTheSymbolicIconAndTheRecordingGoesAsPixels) {
    PARLO_REQUIRE_TEST_ENV();
    PARLO_REQUIRE_HEADLESS_SWAY();
    test::TempHome home;
    test::InstalledParlo::markWelcomeCompleted(home.path());
    test::InstalledParlo::placeTestModels(home.path());
    test::InstalledParlo parlo(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
    ASSERT_EQ(parlo.command({"set-model", "tiny.en"}), 0);
    test::HeadlessSway sway;
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    test::StatusNotifierHost host;
    ASSERT_TRUE(host.registered());

    QProcessEnvironment environment;
    environment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.socket().string()));
    // The icons as the install lays them out, found the way a panel finds them.
    environment.insert("XDG_DATA_DIRS", QStringLiteral(PARLO_ICON_DATA_DIR ":/usr/share"));
    ASSERT_TRUE(parlo.start(environment));
    ASSERT_TRUE(parlo.waitForLine("Ready.", 60000)) << parlo.out().toStdString() << parlo.err().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !host.items().empty(); }, 10000)) << "the item registers with the host";
    EXPECT_FALSE(parlo.err().contains("No system tray found")) << parlo.err().toStdString();

    const QString idle = QStringLiteral("org.parlo.desktop-symbolic");
    EXPECT_TRUE(pumpUntil([&] { return host.itemProperty("IconName").toString() == idle; }, 10000))
        << host.itemProperty("IconName").toString().toStdString();
    EXPECT_FALSE(host.iconPixmapSizes().empty()) << "pixels too, for a host that cannot find the name";

    ASSERT_EQ(parlo.command({"ptt", "press"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return host.itemProperty("IconName").toString().isEmpty(); }, 10000))
        << "an animation has no theme icon: " << host.itemProperty("IconName").toString().toStdString();
    EXPECT_FALSE(host.iconPixmapSizes().empty());
    ASSERT_EQ(parlo.command({"ptt", "release"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return host.itemProperty("IconName").toString().endsWith("-symbolic"); }, 30000))
        << "a still state again: " << parlo.out().toStdString();
}

}  // namespace
}  // namespace parlo
