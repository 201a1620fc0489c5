// Dictation on a headless KWin as a Plasma user runs it: `parlo start` inside the session's bus, its
// hotkey bound through the desktop's GlobalShortcuts portal, the key held through KWin's fake input,
// speech played into the private sound server's virtual microphone, and the stand-in engine's
// sentence (with characters no US keymap has) reaching a Qt line edit on Wayland through the
// data-control clipboard and the paste keystroke, the clipboard's saved types restored afterwards.
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandSession.h"

#include "support/CompositorEndToEnd.h"
#include "support/DesktopPump.h"
#include "support/HeadlessKwin.h"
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
#include <sstream>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::pumpFor;
using test::pumpUntil;
using test::shellQuoted;

constexpr const char* sentence = "Grüße aus Köln, 20 € für café";
constexpr const char* f9 = "67";  // evdev KEY_F9

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class KwinEndToEnd : public test::CompositorEndToEnd {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        PARLO_REQUIRE_HEADLESS_KWIN();
        prepare("f9", test::HeadlessKwin::user);
    }

    // Parlo started inside the session, then `parlo status` once it is ready.
    std::vector<std::string> command() const {
        const fs::path h = home.path();
        const std::string exe = shellQuoted(parlo->executable().string());
        std::ostringstream script;
        for (const std::string& variable : environment())
            script << "export " << variable.substr(0, variable.find('=') + 1)
                   << shellQuoted(variable.substr(variable.find('=') + 1)) << "\n";
        script << "export PARLO_STAND_IN_TEXT=" << shellQuoted(sentence)
               << " PARLO_STAND_IN_TIMES=" << shellQuoted((h / "engine-times").string()) << " PARLO_TRACE=1\n"
               << exe << " start > " << shellQuoted(log().string()) << " 2>&1 &\n"
               << "until grep -qx 'Ready.' " << shellQuoted(log().string()) << "; do sleep 0.2; done\n"
               << exe << " status > " << shellQuoted((h / "status.log").string()) << " 2>&1\n"
               << "wait\n";
        return {"sh", "-c", script.str()};
    }
    fs::path log() const { return home.path() / "parlo.log"; }
    std::string logText() const { return readAll(log()); }
    // Holds the hotkey while the speech plays.
    void dictate(const test::HeadlessKwin& kwin) {
        test::SpeechPlayer speech;
        ASSERT_TRUE(kwin.keys({std::string("+") + f9, "w3500", std::string("-") + f9}));
    }
    // The engine's last run, in milliseconds.
    double lastEngineRunMs() const {
        std::istringstream times(readAll(home.path() / "engine-times"));
        long long start = 0, end = 0, s = 0, e = 0;
        while (times >> s >> e) start = s, end = e;
        return (end - start) / 1e6;
    }
};

TEST_F(KwinEndToEnd, ShortcutHeldThroughThePortalDictatesIntoAQtField) {
    test::HeadlessKwin kwin(command(), PARLO_FAKE_KEY);
    ASSERT_FALSE(kwin.socket().empty()) << "KWin did not start\n" << kwin.compositorLog();
    ASSERT_TRUE(pumpUntil([&] { return logText().find("\nReady.\n") != std::string::npos; }, 90000))
        << logText() << kwin.commandLog();
    const std::string bound = "Hotkey: F9, the key the desktop gives Parlo's push-to-talk shortcut.";
    EXPECT_LT(logText().find(bound), logText().find("\nReady.\n")) << "ready only once the shortcut is bound\n"
                                                                   << logText();
    // The running copy's route: the desktop's key, not Parlo's own setting.
    const std::string statusLine = "\nHotkey route: F9 through the desktop's shortcut \"Parlo: push to talk\"";
    EXPECT_TRUE(pumpUntil([&] { return readAll(home.path() / "status.log").find(statusLine) != std::string::npos; },
                          30000))
        << readAll(home.path() / "status.log");
    const bool pasteKeystroke = logText().find("no paste keystroke") == std::string::npos;

    // Another application's clipboard.
    auto owner = WaylandDataControlPasteboard::create(WaylandSession::connect(kwin.socket()));
    ASSERT_TRUE(owner);
    const PasteboardItem original = otherApplicationsClipboard();
    ASSERT_TRUE(owner->writeItems({original}));

    test::TestWindowProcess window(PARLO_INSERTION_WINDOW, {}, onCompositor(kwin.socket()));
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000));
    auto reader = WaylandDataControlPasteboard::create(WaylandSession::connect(kwin.socket()));
    ASSERT_TRUE(reader);

    // Two takes: the first shows any wait the portal's set-up would add.
    for (int take = 1; take <= 2; ++take) {
        if (take == 2) {
            ASSERT_TRUE(owner->writeItems({original}));
        }
        QElapsedTimer sinceRelease;
        {
            test::SpeechPlayer speech;
            ASSERT_TRUE(kwin.keys({std::string("+") + f9, "w3500", std::string("-") + f9}));
            sinceRelease.start();
        }
        if (pasteKeystroke) {
            const QString expected = QString::fromUtf8(sentence).repeated(take);
            ASSERT_TRUE(pumpUntil([&] { return window.field() == expected; }, 20000))
                << "field: " << window.field().toStdString() << "\n"
                << logText();
        } else {
            // Without a keystroke route the words wait on the clipboard, never lost.
            ASSERT_TRUE(pumpUntil(
                [&] {
                    const auto items = reader->pasteboardItems();
                    return items && !items->empty() &&
                           items->front().dataForType("text/plain;charset=utf-8") == sentence;
                },
                20000))
                << logText();
        }
        const double total = sinceRelease.elapsed();
        std::cout << "take " << take << ": key release to text ("
                  << (pasteKeystroke ? "in the field" : "on the clipboard") << ") " << total << " ms, engine run "
                  << lastEngineRunMs() << " ms, the rest " << total - lastEngineRunMs() << " ms" << std::endl;
    }
    if (!pasteKeystroke)
        std::cout << "KWin offers no virtual keyboard and this build has no other paste keystroke route: the "
                     "sentence was checked on the clipboard, not in the field"
                  << std::endl;

    // The clipboard comes back to what the other application had, every type byte for byte.
    if (pasteKeystroke) {
        EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; }, 5000))
            << logText();
    }
}

// gvim through XWayland, named by XWayland's root: its insert mode pastes with Shift+Insert, and its
// accessible focus (a toolbar button) is not where the keys go. Then gvim quits without AT-SPI
// hearing of it, and the window that has the keyboard again (a Qt field AT-SPI does not hear from)
// still gets the next dictation; then a terminal. The clipboard comes back each time, and a set-up
// key before any release is traced without an offset.
TEST_F(KwinEndToEnd, GvimThroughXWaylandThenTheWindowLeftWhenItQuitsThenATerminal) {
    test::HeadlessKwin kwin(command(), PARLO_FAKE_KEY);
    ASSERT_FALSE(kwin.socket().empty()) << "KWin did not start\n" << kwin.compositorLog();
    ASSERT_TRUE(pumpUntil([&] { return logText().find("\nReady.\n") != std::string::npos; }, 90000))
        << logText() << kwin.commandLog();
    ASSERT_EQ(logText().find("no paste keystroke"), std::string::npos) << logText();
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW, {}, onCompositor(kwin.socket()));
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000));

    const fs::path buffer = home.path() / "gvim-buffer";
    ASSERT_TRUE(kwin.launch({"gvim", "-f", "-N", "-n", "-i", "NONE", "-c",
                             "autocmd TextChanged,TextChangedI * silent write", "-c", "silent write", "-c",
                             "startinsert", buffer.string()}));
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(buffer); }, 30000)) << "gvim runs\n" << kwin.compositorLog();
    pumpFor(2000);  // gvim takes the keyboard, and its accessibility bridge reports its focus

    auto owner = WaylandDataControlPasteboard::create(WaylandSession::connect(kwin.socket()));
    auto reader = WaylandDataControlPasteboard::create(WaylandSession::connect(kwin.socket()));
    ASSERT_TRUE(owner && reader);
    const PasteboardItem original = otherApplicationsClipboard();
    ASSERT_TRUE(owner->writeItems({original}));
    dictate(kwin);
    EXPECT_TRUE(pumpUntil([&] { return readAll(buffer) == std::string(sentence) + "\n"; }, 20000))
        << "buffer: " << testing::PrintToString(readAll(buffer)) << "\n" << logText();
    EXPECT_NE(logText().find("Trace: paste key: Shift+Insert"), std::string::npos) << logText();
    EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; }, 5000))
        << logText();

    test::HeadlessSway::stopUserProcesses(SIGTERM, "gvim", test::HeadlessKwin::user);
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000));
    dictate(kwin);
    EXPECT_TRUE(pumpUntil([&] { return window.field() == QString::fromUtf8(sentence); }, 20000))
        << "field: " << window.field().toStdString() << "\n" << logText();
    EXPECT_EQ(logText().find("Trace: copied"), std::string::npos) << logText();
    EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; }, 5000))
        << logText();

    // A terminal through XWayland, named by XWayland's root: xterm pastes the primary selection with
    // Shift+Insert, its shell reading what is typed at once.
    const fs::path typed = home.path() / "typed";
    ASSERT_TRUE(kwin.launch({"xterm", "-u8", "-e", "sh", "-c", "stty -icanon; exec cat > " + test::shellQuoted(typed.string())}));
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(typed); }, 30000)) << "xterm runs";
    pumpFor(1000);  // the new window takes the keyboard
    dictate(kwin);
    EXPECT_TRUE(pumpUntil([&] { return readAll(typed) == sentence; }, 20000))
        << "typed: " << testing::PrintToString(readAll(typed)) << "\n" << logText();
    EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; }, 5000))
        << logText();

    const std::string text = logText();
    for (std::size_t at = text.find("Trace: focus check"); at != std::string::npos; at = text.find("Trace: focus check", at + 1))
        std::cout << text.substr(at + 7, text.find('\n', at) - at - 7) << std::endl;
    // Every trace line before the first release is said to be one.
    const std::string beforeRelease = text.substr(0, text.find("Trace: release seen"));
    for (std::size_t at = beforeRelease.find("Trace: "); at != std::string::npos; at = beforeRelease.find("Trace: ", at + 1)) {
        const std::string line = beforeRelease.substr(at, beforeRelease.find('\n', at) - at);
        EXPECT_NE(line.find(", before any release"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace parlo
