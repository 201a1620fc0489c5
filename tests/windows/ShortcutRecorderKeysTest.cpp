// The shortcut recorder with real key events: XTEST presses keys on the private X display while
// the settings window has the focus.
#include "QtWindowCoordinator.h"
#include "keys/KeyCodes.h"
#include "fakes/ManualMainQueue.h"
#include "x11/X11KeyVocabulary.h"
#include "support/DesktopPump.h"
#include "support/TempHome.h"

#include <QApplication>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo::app {
namespace {

// Fixture with the settings window open and focused on the private X display. It also holds an
// Xlib connection of its own, through which XTEST sends key events.
class ShortcutRecorderKeys : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // A known hotkey is stored before the window opens, so each test starts from the same
        // shortcut.
        Config::update([](Config& c) { c.hotkeys = {HotkeyConfig{96, {}}}; });
        QtWindowCoordinator::Services services;
        services.mainQueue = queue;
        services.welcomePermissions.microphoneState = [] { return WelcomeModel::MicrophoneState::allowed; };
        services.welcomePermissions.accessibilityState = [] { return true; };
        services.keyVocabulary = std::make_shared<X11KeyVocabulary>();
        windows = QtWindowCoordinator::create(services);
        // Records each pause and resume of the global hotkey in order, for the tests to compare.
        windows->setShortcutPaused = [this](bool paused) { events.push_back(paused ? "paused" : "resumed"); };
        windows->showSettings();
        window = windows->settingsWindow();
        // XTEST key events reach the window that has the focus, so nothing is pressed until the
        // settings window is active. Up to 5000 ms is allowed for that.
        ASSERT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == window; }, 5000));
        recorder = window->findChild<ShortcutRecorderButton*>();
    }
    void TearDown() override {
        windows.reset();
        if (display) XCloseDisplay(display);
    }

    // XSync waits until the server has handled the fake event, then 50 ms of event pumping lets Qt
    // deliver it before the next key.
    void key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
        XSync(display, False);
        test::pumpFor(50);
    }
    // Keys go down in the given order and come up in reverse. For example, Control_L then space
    // gives Ctrl down, space down, space up, Ctrl up.
    void press(std::initializer_list<KeySym> chord) {
        for (KeySym symbol : chord) key(symbol, true);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) key(*it, false);
    }
    void startRecording() {
        recorder->click();
        ASSERT_TRUE(recorder->isRecording());
    }

    test::TempHome home;
    std::shared_ptr<test::ManualMainQueue> queue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<QtWindowCoordinator> windows;
    SettingsWindow* window = nullptr;
    ShortcutRecorderButton* recorder = nullptr;
    std::vector<std::string> events;
    Display* display = nullptr;
};

TEST_F(ShortcutRecorderKeys, AModifierPressedAloneIsTheShortcutAndTheHotkeyIsPausedMeanwhile) {
    startRecording();
    EXPECT_EQ(events, std::vector<std::string>{"paused"});
    press({XK_Control_R});
    EXPECT_FALSE(recorder->isRecording());
    // Right Ctrl alone is stored as its own code with no modifiers, and the button names it "Right
    // Ctrl".
    EXPECT_EQ(Config::load().hotkey(), (HotkeyConfig{KeyCodes::nameToCode().at("rightctrl"), {}}));
    EXPECT_EQ(recorder->text(), "Right Ctrl");
    EXPECT_EQ(events, (std::vector<std::string>{"paused", "resumed"}));

    // A chord with a modifier is taken at its key press.
    startRecording();
    press({XK_Control_L, XK_space});
    EXPECT_EQ(Config::load().hotkey(), (HotkeyConfig{49, {"ctrl"}}));
}

TEST_F(ShortcutRecorderKeys, EscapeCancelsAndNoMenuShortcutFiresWhileRecording) {
    const HotkeyConfig before = Config::load().hotkey();
    startRecording();
    press({XK_Escape});
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(Config::load().hotkey(), before);
    EXPECT_TRUE(window->isVisible());

    startRecording();
    press({XK_Control_L, XK_w});  // the window's Close, had it reached the menu
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(window->model().shortcutProblem().has_value()) << "the captured Ctrl+W is refused with a reason";
    EXPECT_EQ(Config::load().hotkey(), before);

    // Outside a recording the same keys close the window, and the hotkey is resumed.
    events.clear();
    press({XK_Control_L, XK_w});
    EXPECT_TRUE(test::pumpUntil([&] { return !window->isVisible(); }, 3000));
    // Only one entry is expected, since events was emptied just before the keys and no recording
    // was running to pause the hotkey.
    EXPECT_EQ(events, std::vector<std::string>{"resumed"});
}

}  // namespace
}  // namespace parlo::app

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is built, so xcb is set first. This makes Qt use the
    // X display that XTEST writes to.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
