// Dictation on a headless sway as a user runs it: `parlo start` in the compositor's session (its
// own session bus), the compositor's F5 binding running `parlo ptt press` / `release`, the key
// pressed by a virtual-keyboard client, speech played into the private sound server's virtual
// microphone, and the stand-in engine's sentence pasted into a Qt line edit or a terminal running
// on Wayland, with the clipboard's saved types byte-identical afterwards.
#include "wayland/WaylandDataControlPasteboard.h"
#include "wayland/WaylandSession.h"

#include "support/CompositorEndToEnd.h"
#include "support/DesktopPump.h"
#include "support/HeadlessSway.h"
#include "support/InstalledParlo.h"
#include "support/QtTestMain.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <fstream>
#include <functional>
#include <sstream>
#include <iostream>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::pumpFor;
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

    // `deferred`: Parlo starts only once the file `go` is in the home, so the test can open a
    // window before Parlo (and so its virtual keyboard) exists.
    std::string config(bool deferred = false) const {
        const std::string exe = parlo->executable().string();
        const std::string start = exe + " start > " + (home.path() / "parlo.log").string() + " 2>&1";
        const std::string go = (home.path() / "go").string();
        return (deferred ? "exec sh -c 'while [ ! -e " + go + " ]; do sleep 0.1; done; exec " + start + "'\n"
                         : "exec " + start + "\n") +
               "bindsym --no-repeat F5 exec " + exe + " ptt press\n" +
               "bindsym --release F5 exec " + exe + " ptt release\n";
    }
    void startParlo() const { std::ofstream(home.path() / "go") << ""; }
    std::vector<std::string> environment() const {
        std::vector<std::string> variables = CompositorEndToEnd::environment();
        variables.push_back("PARLO_STAND_IN_TIMES=" + (home.path() / "engine-times").string());
        variables.push_back("PARLO_TRACE=1");
        return variables;
    }
    // The stand-in engine's last run, in milliseconds: what the figure below leaves out.
    double lastEngineRunMs() const {
        std::istringstream times(readAll(home.path() / "engine-times"));
        long long start = 0, end = 0, s = 0, e = 0;
        while (times >> s >> e) start = s, end = e;
        return (end - start) / 1e6;
    }
    std::string log() const { return readAll(home.path() / "parlo.log"); }
    bool waitForReady() const {
        return pumpUntil([&] { return log().find("\nReady.\n") != std::string::npos; }, 60000);
    }

    // Another application's clipboard, three types, one of them binary, owned by a client of the test.
    std::shared_ptr<TextInsertionPasteboard> ownClipboard(const test::HeadlessSway& sway) {
        auto owner = WaylandDataControlPasteboard::create(WaylandSession::connect(sway.socket()));
        original = otherApplicationsClipboard();
        if (!owner || !owner->writeItems({original})) return nullptr;
        return owner;
    }
    // Holds F5 through the compositor's binding while speech plays; the clock starts at the release.
    void holdTheKeyWhileSpeaking(const test::HeadlessSway& sway, QElapsedTimer& sinceRelease) {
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
    // The clipboard comes back to what the other application had, every type byte for byte.
    void expectTheClipboardRestored(const test::HeadlessSway& sway) {
        auto reader = WaylandDataControlPasteboard::create(WaylandSession::connect(sway.socket()));
        ASSERT_TRUE(reader);
        EXPECT_TRUE(pumpUntil([&] { return reader->pasteboardItems() == std::vector<PasteboardItem>{original}; }, 5000))
            << log();
    }

    // A terminal on Wayland whose shell reads what is typed at once (no line editing) into `typed`.
    std::unique_ptr<QProcess> openTerminal(const test::HeadlessSway& sway, const fs::path& typed) {
        auto terminal = std::make_unique<QProcess>();
        QProcessEnvironment terminalEnvironment = QProcessEnvironment::systemEnvironment();
        terminalEnvironment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.socket().string()));
        terminal->setProcessEnvironment(terminalEnvironment);
        terminal->start("foot",
                        {"--", "sh", "-c", QString::fromStdString("stty -icanon; exec cat > " + typed.string())});
        EXPECT_TRUE(terminal->waitForStarted(10000));
        EXPECT_TRUE(pumpUntil([&] { return fs::exists(typed); }, 30000)) << "the terminal's shell runs";
        return terminal;
    }
    // gvim in insert mode through XWayland, started by the compositor as its own binding would,
    // its buffer written to `buffer` at every change.
    void openGvim(const test::HeadlessSway& sway, const fs::path& buffer) {
        const fs::path script = home.path() / "gvim.sh";
        std::ofstream(script) << "exec gvim -f -N -n -i NONE -c 'autocmd TextChanged,TextChangedI * silent write' "
                              << "-c 'silent write' -c startinsert " << test::shellQuoted(buffer.string()) << "\n";
        ASSERT_TRUE(sway.exec("sh " + script.string()));
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(buffer); }, 30000)) << "gvim runs";
    }
    // One dictation over another application's clipboard: `file` comes to hold `expected`, and the
    // clipboard comes back.
    void dictateInto(const test::HeadlessSway& sway, const fs::path& file, const std::string& expected) {
        auto owner = ownClipboard(sway);
        ASSERT_TRUE(owner);
        QElapsedTimer sinceRelease;
        holdTheKeyWhileSpeaking(sway, sinceRelease);
        EXPECT_TRUE(pumpUntil([&] { return readAll(file) == expected; }, 15000))
            << "received: " << testing::PrintToString(readAll(file)) << "\n" << log();
        expectTheClipboardRestored(sway);
    }
    // What Parlo's trace said of the focus at the last dictation.
    std::string lastFocusCheck() const {
        const std::string trace = log();
        const auto at = trace.rfind("Trace: focus check");
        return at == std::string::npos ? "not traced" : trace.substr(at + 7, trace.find('\n', at) - at - 7);
    }

    PasteboardItem original;
};

TEST_F(SwayEndToEnd, HeldKeyThroughTheCompositorsBindingDictatesIntoAQtFieldAndRestoresTheClipboard) {
    test::HeadlessSway sway(config(), environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    ASSERT_TRUE(waitForReady()) << log();
    EXPECT_NE(log().find("Wayland: hotkey through parlo ptt (bound to the key in your compositor"), std::string::npos) << log();
    EXPECT_NE(log().find("; paste through zwlr_data_control_manager_v1 and a virtual keyboard."), std::string::npos)
        << log();
    EXPECT_NE(log().find("No system tray found"), std::string::npos) << "no panel here, and Parlo goes on: " << log();
    EXPECT_EQ(log().find("QObject::connect"), std::string::npos) << "no toolkit noise about an X11 tray: " << log();

    auto owner = ownClipboard(sway);
    ASSERT_TRUE(owner);
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW, {}, onCompositor(sway.socket()));
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 15000))
        << "the seat's keyboard (Parlo's own) enters the window";

    QElapsedTimer sinceRelease;
    holdTheKeyWhileSpeaking(sway, sinceRelease);
    EXPECT_TRUE(pumpUntil([&] { return window.field() == "Hello world"; }, 15000))
        << "field: " << window.field().toStdString() << "\n" << log();
    const double total = sinceRelease.elapsed();
    // The key reaches Parlo through `parlo ptt release`, a process the compositor starts: Parlo's own
    // part is in its trace, from the release it saw to the keystroke.
    const std::string trace = log();
    const auto sent = trace.rfind("Trace: paste keystroke sent +");
    std::cout << "key release to text in the Wayland field: " << total << " ms, engine run " << lastEngineRunMs()
              << " ms, the rest " << total - lastEngineRunMs() << " ms; Parlo's own, release seen to "
              << (sent == std::string::npos ? std::string("keystroke: not traced")
                                            : trace.substr(sent + 7, trace.find('\n', sent) - sent - 7))
              << std::endl;
    expectTheClipboardRestored(sway);

    // The compositor gone, Parlo ends with one line: ours, or Qt's when its own connection notices first.
    owner.reset();
    sway.stopCompositor();
    EXPECT_TRUE(pumpUntil([&] {
        const std::string text = log();
        return text.find("\nError: the Wayland compositor went away; Parlo stops.\n") != std::string::npos ||
               text.find("The Wayland connection broke") != std::string::npos;
    }, 30000)) << log();
}

// The virtual keyboard is made once, at the start, and a compositor can drop the first keys of a
// keyboard that has only just appeared: the first dictation, begun the moment Parlo says it is
// ready, into a window that was there before Parlo, still lands.
TEST_F(SwayEndToEnd, FirstDictationRightAfterTheStartLandsInAWindowOpenedBeforeParlo) {
    test::HeadlessSway sway(config(true), environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW, {}, onCompositor(sway.socket()));
    ASSERT_TRUE(window.started());
    startParlo();
    // Active only once a keyboard exists: Parlo's, made at its start.
    EXPECT_TRUE(pumpUntil([&] { return window.request("focus field") == "ok"; }, 60000)) << log();
    ASSERT_TRUE(waitForReady()) << log();

    QElapsedTimer sinceRelease;
    holdTheKeyWhileSpeaking(sway, sinceRelease);
    EXPECT_TRUE(pumpUntil([&] { return window.field() == "Hello world"; }, 15000))
        << "field: " << window.field().toStdString() << "\n" << log();
}

// A terminal takes Control+V as a character for the shell: the focused application, named by the
// compositor's window list, gets Control+Shift+V. The terminal's shell reads what is typed at once
// (no line editing) and writes it to a file.
TEST_F(SwayEndToEnd, ATerminalGetsControlShiftVAndTheClipboardIsRestored) {
    test::HeadlessSway sway(config(true), environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    const fs::path typed = home.path() / "typed";
    const auto terminal = openTerminal(sway, typed);
    ASSERT_TRUE(fs::exists(typed));
    startParlo();
    ASSERT_TRUE(waitForReady()) << log();
    dictateInto(sway, typed, "Hello world");
    EXPECT_NE(log().find("Trace: paste key: Control+Shift+V"), std::string::npos) << log();
    terminal->kill();
    terminal->waitForFinished(5000);
}

// gvim's insert mode pastes with Shift+Insert, and AT-SPI names a toolbar button as its focus while
// the keys go to the text: the compositor's window list names the window, and the dictation lands.
TEST_F(SwayEndToEnd, GvimThroughXWaylandGetsTheDictationAndTheClipboardIsRestored) {
    test::HeadlessSway sway(config() + "xwayland enable\n", environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    ASSERT_TRUE(waitForReady()) << log();
    const fs::path buffer = home.path() / "gvim-buffer";
    openGvim(sway, buffer);
    dictateInto(sway, buffer, "Hello world\n");
    EXPECT_NE(log().find("Trace: paste key: Shift+Insert"), std::string::npos) << log();
}

// gvim reports its focus and never its loss: once the user has moved on to a terminal, which
// speaks no AT-SPI, gvim's report is stale, and the terminal still gets the dictation with the
// user's clipboard restored (not the dictation left on it in place of the user's own).
TEST_F(SwayEndToEnd, AWindowThatLostTheFocusWithoutTellingAtspiDoesNotKeepTheDictationFromTheNext) {
    test::HeadlessSway sway(config() + "xwayland enable\n", environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    ASSERT_TRUE(waitForReady()) << log();
    openGvim(sway, home.path() / "gvim-buffer");
    pumpFor(2000);  // gvim's accessibility bridge reports its focus
    const fs::path typed = home.path() / "typed";
    const auto terminal = openTerminal(sway, typed);
    dictateInto(sway, typed, "Hello world");
    EXPECT_EQ(log().find("Trace: copied"), std::string::npos) << log();
    std::cout << lastFocusCheck() << std::endl;
    terminal->kill();
    terminal->waitForFinished(5000);
}

// A first run on sway without a readable keyboard: the welcome's shortcut step shows the lines to
// bind, and the first `parlo ptt` call ends it, so the dictation it starts lands in the try-it box
// and "Done" (which only text there enables) completes the welcome.
class SwayWelcomeEndToEnd : public SwayEndToEnd {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        PARLO_REQUIRE_HEADLESS_SWAY();
        prepare("f5", test::HeadlessSway::user, false);
    }
    // The name of the window sway gives the keyboard focus; empty: none.
    static std::string focusedWindow(const test::HeadlessSway& sway) {
        QProcess tree;
        tree.start("swaymsg", {"-s", QString::fromStdString(sway.ipcSocket().string()), "-t", "get_tree"});
        if (!tree.waitForFinished(10000)) return {};
        std::function<std::string(const QJsonObject&)> focused = [&](const QJsonObject& node) -> std::string {
            if (node.value("focused").toBool()) return node.value("name").toString().toStdString();
            for (const char* children : {"nodes", "floating_nodes"})
                for (const QJsonValue child : node.value(children).toArray())
                    if (std::string name = focused(child.toObject()); !name.empty()) return name;
            return {};
        };
        return focused(QJsonDocument::fromJson(tree.readAllStandardOutput()).object());
    }
    void tapKey(const test::HeadlessSway& sway, const QString& key) {
        QProcess type;
        QProcessEnvironment typeEnvironment = QProcessEnvironment::systemEnvironment();
        typeEnvironment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.socket().string()));
        type.setProcessEnvironment(typeEnvironment);
        type.start("wtype", {"-k", key});
        ASSERT_TRUE(pumpUntil([&] { return type.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(type.exitCode(), 0) << type.readAllStandardError().toStdString();
        pumpFor(400);
    }
};

TEST_F(SwayWelcomeEndToEnd, TheShortcutStepEndsAtTheFirstPttCallAndTheDictationLandsInTheTryBox) {
    test::HeadlessSway sway(config(), environment(), true);
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    ASSERT_TRUE(pumpUntil([&] { return focusedWindow(sway) == "Parlo"; }, 60000)) << "the welcome opens\n" << log();
    tapKey(sway, "Return");  // "Get Started": the microphone and the routes are there, so the shortcut step
    ASSERT_TRUE(waitForReady()) << log();

    // No Continue: the binding's first call moves the welcome on, and the take it starts is pasted
    // into the try-it box.
    QElapsedTimer sinceRelease;
    holdTheKeyWhileSpeaking(sway, sinceRelease);
    ASSERT_TRUE(pumpUntil([&] { return log().find("Trace: paste keystroke sent") != std::string::npos; }, 30000))
        << log();
    pumpFor(500);
    tapKey(sway, "Tab");     // from the box to "Done"
    tapKey(sway, "Return");  // "Done"
    const fs::path conf = home.path() / ".config" / "Parlo" / "Parlo.conf";
    EXPECT_TRUE(pumpUntil([&] { return readAll(conf).find("welcomeCompleted=true") != std::string::npos; }, 15000))
        << "the dictation did not land in the try-it box, so Done stayed disabled\n" << readAll(conf) << log();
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

// `parlo status` on Wayland names the hotkey's route, or what to do when there is none, and the paste's.
TEST(WaylandStatus, TheHotkeyAndThePasteRoutesOrWhatToDo) {
    PARLO_REQUIRE_TEST_ENV();
    PARLO_REQUIRE_HEADLESS_SWAY();
    test::TempHome home;
    test::HeadlessSway sway;
    ASSERT_FALSE(sway.socket().empty()) << "sway did not start";
    const std::string paste = "Paste route:  zwlr_data_control_manager_v1 and a virtual keyboard\n";
    struct Case {
        bool sessionBus;
        std::string hotkey;
    };
    // No keyboard device is readable on the test machines, so only the compositor binding is left.
    const Case cases[] = {
        // Without a running copy no key fires, and none is named.
        {true, "Hotkey route: the key your compositor binds to parlo ptt, if it binds one (see parlo ptt --help)\n"},
        {false, "Hotkey route: none for fn: add yourself to the input group (sudo usermod -aG input $USER, then log "
                "in again), or bind parlo ptt in your compositor (it needs the session bus, which Parlo cannot "
                "reach)\n"},
    };
    for (const Case& c : cases) {
        QProcess status;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.socket().string()));
        if (!c.sessionBus) {
            environment.remove("DBUS_SESSION_BUS_ADDRESS");
            environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
        }
        status.setProcessEnvironment(environment);
        status.start(PARLO_EXECUTABLE, {"status"});
        ASSERT_TRUE(status.waitForFinished(30000));
        const std::string out = status.readAllStandardOutput().toStdString();
        EXPECT_NE(out.find("\nEngine mode: "), std::string::npos) << out;
        EXPECT_NE(out.find("\n" + c.hotkey + paste), std::string::npos) << out;
    }

    // Where the configuration binds a key to `parlo ptt`, that key is named as the one that fires.
    test::HeadlessSway bound("bindsym --no-repeat F7 exec parlo ptt press\nbindsym --release F7 exec parlo ptt release\n");
    ASSERT_FALSE(bound.socket().empty()) << "sway did not start";
    ASSERT_FALSE(bound.ipcSocket().empty());
    QProcess status;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", QString::fromStdString(bound.socket().string()));
    environment.insert("SWAYSOCK", QString::fromStdString(bound.ipcSocket().string()));
    status.setProcessEnvironment(environment);
    status.start(PARLO_EXECUTABLE, {"status"});
    ASSERT_TRUE(status.waitForFinished(30000));
    const std::string out = status.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("\nHotkey route: F7 through parlo ptt (bound in your compositor's configuration)\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace parlo
