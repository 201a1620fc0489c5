// Dictation on a headless GNOME session (mutter with XWayland, the desktop portal and its GNOME
// backend) as a user runs it: `parlo start` in the session, the desktop's remote-desktop consent
// answered through the accessibility tree as a user would click it, `parlo ptt press` / `release`
// as the key, speech played into the private sound server's virtual microphone, and the stand-in
// engine's sentence pasted into a Qt line edit running on Wayland: the text through the X
// clipboard, which mutter hands to its Wayland clients, the paste keys through the RemoteDesktop
// portal. The other application's clipboard comes back byte for byte.
#include "x11/X11SelectionPasteboard.h"

#include "support/DesktopPump.h"
#include "support/HeadlessMutter.h"
#include "support/InstalledParlo.h"
#include "support/QtTestMain.h"
#include "support/ScopedEnvironment.h"
#include "support/SpeechPlayer.h"
#include "support/CompositorEndToEnd.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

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

class MutterEndToEnd : public test::CompositorEndToEnd {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        if (const std::string reason = test::HeadlessSway::testUserUnavailableReason(test::HeadlessMutter::user); !reason.empty())
            GTEST_SKIP() << "no headless GNOME session: " << reason;
        ASSERT_EQ(test::HeadlessMutter::missingProgram(), "") << "not installed (scripts/install-deps.sh)";
        prepare({}, test::HeadlessMutter::user);
    }
    QStringList environment() const {
        const auto h = [&](const char* sub) { return QString::fromStdString((home.path() / sub).string()); };
        return {"HOME=" + h(""), "XDG_CONFIG_HOME=" + h(".config"), "XDG_DATA_HOME=" + h(".local/share"),
                "XDG_CACHE_HOME=" + h(".cache"), "XDG_STATE_HOME=" + h(".local/state"),
                QString::fromStdString("PULSE_SERVER=unix:" + session->pulseSocket().string()), "PARLO_TRACE=1"};
    }
    std::string log() const { return readAll(home.path() / "parlo.log"); }
    int ptt(const test::HeadlessMutter& mutter, const char* action) const {
        return mutter.run({QString::fromStdString(parlo->executable().string()), "ptt", action}, environment());
    }
    // The trace's milliseconds from the key's release to `phase`, for each dictation so far.
    std::vector<double> traced(const std::string& phase) const {
        std::vector<double> found;
        const QRegularExpression line(QString::fromStdString("Trace: " + phase + " \\+([0-9.]+) ms"));
        auto matches = line.globalMatch(QString::fromStdString(log()));
        while (matches.hasNext()) found.push_back(matches.next().captured(1).toDouble());
        return found;
    }
};

TEST_F(MutterEndToEnd, AfterTheConsentPttDictatesIntoAQtFieldThroughTheXClipboardAndThePortalsKeys) {
    test::HeadlessMutter mutter(PARLO_MUTTER_SESSION);
    ASSERT_TRUE(mutter.started()) << "mutter did not start: " << readAll(mutter.runtime() / "mutter.log");

    QProcess start;
    start.start("runuser", mutter.inSession({"bash", "-c",
                                             QString::fromStdString("exec " + parlo->executable().string() +
                                                                    " start > " + (home.path() / "parlo.log").string() +
                                                                    " 2>&1")},
                                            environment()));
    QString answered;
    EXPECT_EQ(mutter.run({"/usr/bin/python3", PARLO_ANSWER_CONSENT, "120"}, {}, 150000, &answered), 0)
        << answered.toStdString() << "\n" << log();
    ASSERT_TRUE(pumpUntil([&] { return log().find("\nReady.\n") != std::string::npos; }, 60000)) << log();
    EXPECT_NE(log().find("paste through the X clipboard (XWayland) and the RemoteDesktop portal"), std::string::npos)
        << log();
    // `parlo status` names the paste route as the running copy has it, consent given: a probe from
    // outside finds no data-control clipboard on mutter and knows nothing of the consent.
    QString status;
    EXPECT_EQ(mutter.run({QString::fromStdString(parlo->executable().string()), "status"}, environment(), 60000,
                         &status),
              0);
    EXPECT_TRUE(status.contains("\nPaste route:  the X clipboard (XWayland) and the RemoteDesktop portal\n"))
        << status.toStdString();

    // Another application's clipboard, three types, one of them binary, held by an X client.
    test::ScopedEnvironment xauthority("XAUTHORITY", mutter.xauthority());
    auto owner = X11SelectionPasteboard::create(mutter.x11Display());
    ASSERT_TRUE(owner);
    PasteboardItem original;
    original.setData("before", "UTF8_STRING");
    original.setData(std::string("\x89PNG\0\x01\x02", 7), "image/png");
    original.setData("<b>before</b>", "text/html");
    ASSERT_TRUE(owner->writeItems({original}));

    // The other application runs in the session, as the user's own: its focused field is what the
    // desktop's accessibility tree shows Parlo.
    test::TestWindowProcess window("runuser", mutter.inSession({PARLO_INSERTION_WINDOW},
                                                                {"QT_QPA_PLATFORM=wayland",
                                                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}));
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000))
        << "the seat's keyboard (the portal's) enters the window";

    std::vector<qint64> releaseToText;
    for (const char* expected : {"Hello world", "Hello worldHello world"}) {
        QElapsedTimer sinceRelease;
        {
            test::SpeechPlayer speech;
            ASSERT_EQ(ptt(mutter, "press"), 0) << log();
            pumpUntil([] { return false; }, 3000);
            ASSERT_EQ(ptt(mutter, "release"), 0) << log();
            sinceRelease.start();
        }
        EXPECT_TRUE(pumpUntil([&] { return window.field() == expected; }, 30000))
            << "field: " << window.field().toStdString() << "\n" << log();
        releaseToText.push_back(sinceRelease.elapsed());

        // The clipboard comes back to what the other application had, every type byte for byte.
        auto reader = X11SelectionPasteboard::create(mutter.x11Display());
        ASSERT_TRUE(reader);
        EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; },
                              10000))
            << log();
    }
    // Figures for the record: the release to the keystroke without the engine's own run, per dictation
    // (the first one's portal is set up at start, so it should not be slower).
    const auto keystroke = traced("paste keystroke sent");
    const auto engineStart = traced("per-call engine starting");
    const auto engineEnd = traced("per-call engine ended");
    std::cout << "ptt release to text in the field (stand-in engine and the start of parlo ptt included): "
              << releaseToText[0] << " ms, " << releaseToText[1] << " ms" << std::endl;
    for (std::size_t i = 0; i < keystroke.size() && i < engineStart.size() && i < engineEnd.size(); ++i)
        std::cout << "dictation " << i + 1 << ": release to paste keystroke " << keystroke[i]
                  << " ms, without the engine's run " << keystroke[i] - (engineEnd[i] - engineStart[i]) << " ms"
                  << std::endl;
    EXPECT_EQ(log().find("Warning: the desktop"), std::string::npos) << log();
}

// Without XWayland's clipboard (and mutter has no data control) the text can go only through the
// RemoteDesktop session's clipboard: the start names that route and the consent it waits for, and
// `parlo status` says the same until the consent is given. Mutter 43's portal has no Clipboard
// interface, so the answer brings the keys alone: a warning says so and `parlo status` tells the
// same truth.
TEST_F(MutterEndToEnd, WithoutXWaylandThePortalsClipboardIsNamedUntilTheDesktopAnswers) {
    test::HeadlessMutter mutter(PARLO_MUTTER_SESSION);
    ASSERT_TRUE(mutter.started()) << "mutter did not start: " << readAll(mutter.runtime() / "mutter.log");
    const QStringList noX = environment() + QStringList{"DISPLAY="};

    QProcess start;
    start.start("runuser", mutter.inSession({"bash", "-c",
                                             QString::fromStdString("exec " + parlo->executable().string() +
                                                                    " start > " + (home.path() / "parlo.log").string() +
                                                                    " 2>&1")},
                                            noX));
    ASSERT_TRUE(pumpUntil([&] { return log().find("Wayland: ") != std::string::npos; }, 60000)) << log();
    EXPECT_NE(log().find("; paste through the RemoteDesktop portal's clipboard and keys where the desktop's portal "
                         "has a clipboard (the desktop asks once whether Parlo may press keys"),
              std::string::npos)
        << log();
    const auto pasteRoute = [&] {
        QString status;
        mutter.run({QString::fromStdString(parlo->executable().string()), "status"}, noX, 60000, &status);
        const qsizetype at = status.indexOf("Paste route:  ");
        return at < 0 ? status.toStdString() : status.mid(at).section('\n', 0, 0).toStdString();
    };
    EXPECT_EQ(pasteRoute(),
              "Paste route:  none: the desktop is still asking whether Parlo may press the paste keys: answer its "
              "dialog");

    QString answered;
    EXPECT_EQ(mutter.run({"/usr/bin/python3", PARLO_ANSWER_CONSENT, "120"}, {}, 150000, &answered), 0)
        << answered.toStdString() << "\n" << log();
    EXPECT_TRUE(pumpUntil([&] { return log().find("Warning: the desktop's RemoteDesktop portal gave no clipboard, so "
                                                  "dictations are kept for Copy Last Dictation.") != std::string::npos;
                          },
                          30000))
        << log();
    EXPECT_EQ(pasteRoute(), "Paste route:  none: the compositor offers no data-control clipboard: each dictation is "
                            "kept for Copy Last Dictation");
}

}  // namespace
}  // namespace parlo
