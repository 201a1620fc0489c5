// Dictation on a headless sway as a user runs it: `parlo start` in the compositor's session (its
// own session bus), the compositor's F5 binding running `parlo ptt press` / `release`, the key
// pressed by a virtual-keyboard client, speech played into the private sound server's virtual
// microphone, and the stand-in engine's sentence pasted into a Qt line edit running on Wayland,
// with the clipboard's saved types byte-identical afterwards.
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandSession.h"

#include "support/DesktopPump.h"
#include "support/CompositorEndToEnd.h"
#include "support/HeadlessSway.h"
#include "support/InstalledParlo.h"
#include "support/QtTestMain.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <fstream>
#include <iostream>
#include <pwd.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SwayEndToEnd : public test::CompositorEndToEnd {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        PARLO_REQUIRE_HEADLESS_SWAY();
        prepare("f5");
    }

    std::string config() const {
        const std::string exe = parlo->executable().string();
        return "exec " + exe + " start > " + (home.path() / "parlo.log").string() + " 2>&1\n" +
               "bindsym --no-repeat F5 exec " + exe + " ptt press\n" +
               "bindsym --release F5 exec " + exe + " ptt release\n";
    }
    std::string log() const { return readAll(home.path() / "parlo.log"); }
};

TEST_F(SwayEndToEnd, HeldKeyThroughTheCompositorsBindingDictatesIntoAQtFieldAndRestoresTheClipboard) {
    test::HeadlessSway sway(config(), environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    ASSERT_TRUE(pumpUntil([&] { return log().find("\nReady.\n") != std::string::npos; }, 60000)) << log();
    EXPECT_NE(log().find("Wayland: hotkey through the desktop's shortcut portal where it serves one and parlo ptt"),
              std::string::npos) << log();
    // sway has no shortcut portal of its own: one line says so, with the routes that remain.
    EXPECT_NE(log().find("Hotkey: no desktop shortcut ("), std::string::npos) << log();
    EXPECT_NE(log().find("paste through zwlr_data_control_manager_v1 and a virtual keyboard."), std::string::npos)
        << log();

    // Another application's clipboard.
    auto owner = WaylandDataControlPasteboard::create(WaylandSession::connect(sway.socket()));
    ASSERT_TRUE(owner);
    const PasteboardItem original = otherApplicationsClipboard();
    ASSERT_TRUE(owner->writeItems({original}));

    test::TestWindowProcess window(PARLO_INSERTION_WINDOW, {}, onCompositor(sway.socket()));
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000))
        << "the seat's keyboard (Parlo's own) enters the window";

    QElapsedTimer sinceRelease;
    {
        test::SpeechPlayer speech;
        QProcess key;
        QProcessEnvironment keyEnvironment = QProcessEnvironment::systemEnvironment();
        keyEnvironment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.socket().string()));
        key.setProcessEnvironment(keyEnvironment);
        key.start("wtype", {"-P", "F5", "-s", "3000", "-p", "F5"});
        ASSERT_TRUE(pumpUntil([&] { return key.state() == QProcess::NotRunning; }, 20000));
        sinceRelease.start();
        EXPECT_EQ(key.exitCode(), 0) << key.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(pumpUntil([&] { return window.field() == "Hello world"; }, 15000))
        << "field: " << window.field().toStdString() << "\n" << log();
    std::cout << "key release to text in the Wayland field (stand-in engine included): " << sinceRelease.elapsed()
              << " ms" << std::endl;

    // The clipboard comes back to what the other application had, every type byte for byte.
    auto reader = WaylandDataControlPasteboard::create(WaylandSession::connect(sway.socket()));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; }, 5000))
        << log();

    // The compositor gone, Parlo ends with one line: ours, or Qt's when its own connection notices first.
    reader.reset();
    owner.reset();
    sway.stopCompositor();
    EXPECT_TRUE(pumpUntil([&] {
        const std::string text = log();
        return text.find("\nError: the Wayland compositor went away; Parlo stops.\n") != std::string::npos ||
               text.find("The Wayland connection broke") != std::string::npos;
    }, 30000)) << log();
}

TEST(WaylandStart, WithoutACompositorOrWithAnUnknownDesktopStartSaysWhatIsWrong) {
    test::TempHome home;
    struct Case {
        const char* parloDesktop;
        const char* waylandDisplay;
        const char* error;
    };
    const Case cases[] = {
        {"", "/nonexistent/wayland-9", "Error: Parlo cannot reach the Wayland compositor named by WAYLAND_DISPLAY.\n"},
        {"wayland", "", "Error: Parlo cannot reach the Wayland compositor named by WAYLAND_DISPLAY.\n"},
        {"mir", "", "Error: PARLO_DESKTOP must be x11 or wayland, not \"mir\".\n"},
    };
    for (const Case& c : cases) {
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PARLO_DESKTOP", c.parloDesktop);
        environment.insert("WAYLAND_DISPLAY", c.waylandDisplay);
        start.setProcessEnvironment(environment);
        start.start(PARLO_EXECUTABLE, {"start"});
        ASSERT_TRUE(start.waitForFinished(30000));
        EXPECT_EQ(start.exitCode(), 1) << c.parloDesktop;
        EXPECT_EQ(start.readAllStandardError().toStdString(), c.error) << c.parloDesktop;
        EXPECT_FALSE(fs::exists(home.supportDir() / "daemon.lock")) << "checked before the lock";
    }
}

}  // namespace
}  // namespace parlo
