// `parlo start` as a user runs it, on the private desktop: Xvfb, the private sound server with its
// virtual microphone, a private session bus, a separate Qt window holding the text cursor, the
// hotkey pressed with XTEST and speech played into the microphone.
#include "support/TempHome.h"
#include "support/InstalledParlo.h"
#include "support/PrivateBus.h"
#include "support/SpeechPlayer.h"
#include "support/TestWindowProcess.h"
#include "support/SpawnedProcess.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <thread>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::pumpFor;
using test::pumpUntil;
using test::InstalledParlo;


// Each test gets a fresh temporary home with the welcome marked done and test models placed, plus
// its own Xlib connection for faking keys. install() then sets up a copy under home/install.
class StartEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        InstalledParlo::markWelcomeCompleted(home.path());
        InstalledParlo::placeTestModels(home.path());
        // A null name opens the display named by DISPLAY in the test's environment.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    std::unique_ptr<InstalledParlo> install(const fs::path& engine = PARLO_STAND_IN_ENGINE) {
        auto parlo = std::make_unique<InstalledParlo>(home.path() / "install", PARLO_EXECUTABLE, engine);
        EXPECT_EQ(parlo->command({"set-hotkey", "f5"}), 0);
        EXPECT_EQ(parlo->command({"set-model", "tiny.en"}), 0);
        return parlo;
    }

    void key(KeySym symbol, bool down) {
        // XSync returns only after the server has handled the event, so the press or release is in
        // effect before the test's next step.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
        XSync(display, False);
    }

    // Holds F5 while speech plays into the virtual microphone.
    void dictate(int holdMilliseconds = 3000) {
        // The player lives only as long as the hold, so speech plays while F5 is down.
        test::SpeechPlayer speech;
        key(XK_F5, true);
        pumpFor(holdMilliseconds);
        key(XK_F5, false);
    }

    test::TempHome home;
    Display* display = nullptr;
};

TEST_F(StartEndToEnd, HeldHotkeyPutsTheSpokenTextIntoTheFocusedFieldAndRestoresTheClipboard) {
    auto parlo = install();
    ASSERT_EQ(parlo->command({"status"}), 0);
    {
        // Keep three recordings.
        std::ifstream in(home.path() / ".local/share/Parlo/config.json");
        std::string json((std::istreambuf_iterator<char>(in)), {});
        // Inserts the setting just after the first brace: {"a":1} becomes {"maxRecordings":
        // 3,"a":1}. The trailing comma needs the object to already hold a member.
        json.insert(json.find('{') + 1, "\"maxRecordings\": 3,");
        std::ofstream(home.path() / ".local/share/Parlo/config.json") << json;
    }
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    ASSERT_TRUE(window.started());
    // The window takes the clipboard with "before", the content that must be back after Parlo's
    // paste.
    ASSERT_EQ(window.request("own-text before"), "ok");
    ASSERT_EQ(window.request("focus field"), "ok");

    ASSERT_TRUE(parlo->start());
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();
    EXPECT_TRUE(parlo->out().contains("Hotkey: f5"));

    dictate();
    // Generous: on a busy machine the engine and the paste can take many seconds.
    EXPECT_TRUE(pumpUntil([&] { return window.field() == "Hello world"; }, 60000))
        << "field: " << window.field().toStdString() << "\n" << parlo->out().toStdString();
    // The text/plain entry is compared in hex: "before" in Latin-1 is 6265666f7265. It is polled
    // separately because the clipboard is put back after the text lands.
    EXPECT_TRUE(pumpUntil([&] { return window.clipboard()["text/plain"] == QString("before").toLatin1().toHex(); },
                          10000))
        << "the clipboard holds what it held before";
    const auto kept = home.path() / ".local/share/Parlo/recordings";
    EXPECT_TRUE(fs::exists(kept) && !fs::is_empty(kept)) << "a kept recording exists";

    // A second start leaves the first alone.
    QString second;
    // Run while the first copy holds the lock, the second start still exits 0 and only reports the
    // running copy.
    EXPECT_EQ(parlo->command({"start"}, &second), 0);
    EXPECT_TRUE(second.contains("Parlo is already running.")) << second.toStdString();

    // SIGINT is what Ctrl-C sends, and only it makes the output end with a blank line and the
    // stopping line. The SIGTERM test below checks the opposite.
    parlo->signal(SIGINT);
    EXPECT_EQ(parlo->waitForExit(), 0);
    EXPECT_TRUE(parlo->out().endsWith("\n\nStopping Parlo...\n")) << parlo->out().toStdString();
}

TEST_F(StartEndToEnd, RealEngineWithTestWeightsEndsIdleWithoutAnError) {
    // A fixed install path. Its absence fails the test rather than skipping it.
    const fs::path engine = "/usr/local/bin/whisper-cli";
    if (!fs::exists(engine)) GTEST_FAIL() << "the speech engine is not installed at " << engine;
    auto parlo = install(engine);
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.request("focus field"), "ok");
    ASSERT_TRUE(parlo->start());
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();

    dictate();
    // The placeholder weights recognise nothing sensible; the engine must still run to its end
    // and whatever it says is handled without an error.
    pumpFor(8000);
    EXPECT_FALSE(parlo->out().contains("Error")) << parlo->out().toStdString() << parlo->err().toStdString();
    parlo->signal(SIGTERM);
    EXPECT_EQ(parlo->waitForExit(), 0);
    EXPECT_FALSE(parlo->out().contains("Stopping Parlo...")) << "only Ctrl-C says so";
}

TEST_F(StartEndToEnd, QuittingDuringATranscriptionLeavesNoEngineBehindAndTheLockFree) {
    auto parlo = install();
    const fs::path pidFile = home.path() / "engine.pid";
    QProcessEnvironment slow;
    slow.insert("PARLO_STAND_IN_MODE", "slow");
    slow.insert("PARLO_STAND_IN_PID", QString::fromStdString(pidFile.string()));
    ASSERT_TRUE(parlo->start(slow));
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();
    dictate();
    // A non-empty file means the engine process exists and its id can be read whole.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 10000))
        << parlo->out().toStdString() << parlo->err().toStdString();
    pid_t engine = 0;
    std::ifstream(pidFile) >> engine;
    ASSERT_GT(engine, 0);

    parlo->signal(SIGTERM);
    EXPECT_EQ(parlo->waitForExit(), 0);
    // kill with signal 0 only probes, so failure means no such process. An exited child that its
    // parent has not reaped still answers; the third field of /proc/<pid>/stat is then "Z", and
    // that counts as gone too.
    const auto gone = [engine] {
        if (::kill(engine, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(engine) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "Z";
    };
    EXPECT_TRUE(pumpUntil(gone, 3000)) << "the engine outlived the application";

    // A killed copy leaves the lock to the next start at once.
    InstalledParlo next(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(next.waitForLine("Ready."));
    // SIGKILL gives the copy no chance to clean up. The third copy reaching "Ready." shows the
    // lock goes away with the process.
    next.signal(SIGKILL);
    next.waitForExit();
    InstalledParlo third(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitForLine("Ready.")) << third.err().toStdString();
}

TEST_F(StartEndToEnd, WithoutAnXDisplayStartSaysWhatIsMissing) {
    auto parlo = install();
    QProcessEnvironment noDisplay;
    // Set to empty, not removed, so the copy sees DISPLAY present but blank.
    noDisplay.insert("DISPLAY", "");
    ASSERT_TRUE(parlo->start(noDisplay));
    EXPECT_EQ(parlo->waitForExit(), 1);
    EXPECT_TRUE(parlo->err().startsWith("Error: Parlo needs an X11 display")) << parlo->err().toStdString();
    // The display check comes before the instance lock, so a failed start leaves no lock file.
    EXPECT_FALSE(fs::exists(home.path() / ".local/share/Parlo/daemon.lock")) << "checked before the lock";
}

// A logout, or a crashed bus daemon, takes the session bus away while Parlo runs: dictation goes on
// and the feature that needs the bus says once that it is unavailable.
TEST_F(StartEndToEnd, KeepsDictatingWhenTheSessionBusGoesAway) {
    auto parlo = install();
    // A bus of the test's own, so it can be stopped under the running copy without touching the
    // desktop's bus.
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.request("focus field"), "ok");
    QProcessEnvironment ownBus;
    ownBus.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
    ASSERT_TRUE(parlo->start(ownBus));
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();

    bus.stop();
    // The field is not cleared between takes, so the second take appends: the expected text
    // doubles.
    for (const char* expected : {"Hello world", "Hello worldHello world"}) {
        dictate();
        EXPECT_TRUE(pumpUntil([&] { return window.field() == expected; }, 15000))
            << "field: " << window.field().toStdString() << "\n" << parlo->out().toStdString()
            << parlo->err().toStdString();
    }
    // Exactly one notice over both takes: the loss is reported once, not on every dictation.
    EXPECT_EQ(parlo->err().count("the session bus is gone"), 1) << parlo->err().toStdString();
    parlo->signal(SIGTERM);
    EXPECT_EQ(parlo->waitForExit(), 0) << "still running, ended by the signal";
}

// The X server ends under a running Parlo (the session crashed or was logged out), with the hotkey
// up or held: one line, status 1, no crash, no recording left behind and the lock free.
TEST_F(StartEndToEnd, WhenTheXServerGoesAwayItEndsWithOneLineAndLeavesNothingBehind) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "hotkey held" : "idle");
        auto parlo = install();
        // -displayfd 1 makes Xvfb print the display number it picked on standard output, which
        // readLine returns. Each pass starts its own server so that it can kill it.
        test::SpawnedProcess xserver({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        const std::string number = xserver.readLine();
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        const std::string name = ":" + number;
        // A temporary directory per display, passed as TMPDIR, so a recording in progress shows up
        // here and its removal can be checked.
        const fs::path temporary = home.path() / ("tmp-" + number);
        fs::create_directories(temporary);
        QProcessEnvironment ownDisplay;
        ownDisplay.insert("DISPLAY", QString::fromStdString(name));
        ownDisplay.insert("TMPDIR", QString::fromStdString(temporary.string()));
        ASSERT_TRUE(parlo->start(ownDisplay));
        ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();

        if (held) {
            Display* other = XOpenDisplay(name.c_str());
            ASSERT_NE(other, nullptr);
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_F5), True, CurrentTime);
            XSync(other, False);
            XCloseDisplay(other);
            // A file in the temporary directory marks that recording has begun while F5 is held.
            ASSERT_TRUE(pumpUntil([&] { return !fs::is_empty(temporary); }, 10000)) << "the take began";
        }
        // Remembers the length of the error output so only what follows the server's end is
        // compared, exactly one line.
        const auto before = parlo->err().size();
        xserver.stop();

        EXPECT_EQ(parlo->waitForExit(20000), 1) << parlo->err().toStdString();
        EXPECT_EQ(parlo->err().mid(before), "Error: the X display went away; Parlo stopped.\n");
        EXPECT_TRUE(fs::is_empty(temporary)) << "a recording was left behind";
        const int lock = ::open((home.path() / ".local/share/Parlo/daemon.lock").c_str(), O_RDWR | O_CLOEXEC);
        // The lock is flock-based: a non-blocking exclusive lock succeeds only if the ended copy
        // no longer holds it.
        EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the instance lock is still held";
        ::close(lock);
    }
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    // The application object is created before googletest parses its flags and lasts for the whole
    // run, for the Qt processes and polling the tests use.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
