// First: GIO names a field `signals`, which Qt defines as a keyword, and Qt's headers must come
// before Xlib's macros.
#include <gio/gio.h>

#include "SessionScreenSaver.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "x11/LinuxSessionLock.h"
#include "x11/X11KeyEventMonitor.h"
#include "x11/X11KeyMap.h"
#include "x11/XTestKeystrokeSender.h"
#include "keys/HotkeyConfig.h"
#include "keys/KeyCodes.h"
#include "controller/HotkeyManager.h"
#include "fakes/FakeKeyEventMonitor.h"
#include "fakes/ManualMainQueue.h"
#include "ports/KeyMonitorError.h"
#include "support/BorrowedKey.h"
#include "support/TempHome.h"

namespace parlo::test {
namespace {

using Type = KeyEvent::Type;
// Modifier bits carried in KeyEvent flags. The expectations below OR them together, so each one is
// a distinct bit, and 0 means no modifier is held.
constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000,
                        kFunction = 0x800000;

// Every vocabulary name with the keysym of the key it names on a PC keyboard.
const std::map<std::string, std::string> kKeysymOfName = {
    {"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}, {"f", "f"}, {"g", "g"}, {"h", "h"},
    {"i", "i"}, {"j", "j"}, {"k", "k"}, {"l", "l"}, {"m", "m"}, {"n", "n"}, {"o", "o"}, {"p", "p"},
    {"q", "q"}, {"r", "r"}, {"s", "s"}, {"t", "t"}, {"u", "u"}, {"v", "v"}, {"w", "w"}, {"x", "x"},
    {"y", "y"}, {"z", "z"}, {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"},
    {"6", "6"}, {"7", "7"}, {"8", "8"}, {"9", "9"}, {"=", "equal"}, {"-", "minus"}, {"]", "bracketright"},
    {"[", "bracketleft"}, {"'", "apostrophe"}, {";", "semicolon"}, {"\\", "backslash"}, {",", "comma"},
    {"/", "slash"}, {".", "period"}, {"`", "grave"}, {"return", "Return"}, {"tab", "Tab"},
    {"space", "space"}, {"delete", "BackSpace"}, {"escape", "Escape"}, {"rightcmd", "Super_R"},
    {"rightsuper", "Super_R"}, {"cmd", "Super_L"}, {"leftcmd", "Super_L"}, {"super", "Super_L"},
    {"leftsuper", "Super_L"}, {"shift", "Shift_L"}, {"leftshift", "Shift_L"},
    {"option", "Alt_L"}, {"leftoption", "Alt_L"}, {"alt", "Alt_L"}, {"leftalt", "Alt_L"},
    {"ctrl", "Control_L"}, {"leftctrl", "Control_L"}, {"control", "Control_L"}, {"rightshift", "Shift_R"},
    {"rightoption", "Alt_R"}, {"rightalt", "Alt_R"}, {"rightctrl", "Control_R"}, {"rightcontrol", "Control_R"},
    {"fn", "XF86Fn"}, {"globe", "XF86Fn"}, {"f1", "F1"}, {"f2", "F2"}, {"f3", "F3"}, {"f4", "F4"},
    {"f5", "F5"}, {"f6", "F6"}, {"f7", "F7"}, {"f8", "F8"}, {"f9", "F9"}, {"f10", "F10"}, {"f11", "F11"},
    {"f12", "F12"}, {"f13", "F13"}, {"f14", "F14"}, {"f15", "F15"}, {"print", "Print"},
    {"printscreen", "Print"}};

// Checks the mapping both ways at once. The size check and the per-name lookup mean each
// vocabulary name has exactly one keysym entry here, and each keysym must map back to that name's
// code. Names that share a keysym, such as cmd and super, must therefore share a code.
TEST(X11KeyMap, EveryVocabularyNameIsReachedFromItsKeysym) {
    // When a name is added to or dropped from the vocabulary, this count stops matching until the
    // table above gets that name's keysym.
    EXPECT_EQ(kKeysymOfName.size(), KeyCodes::nameToCode().size());
    for (const auto& [name, code] : KeyCodes::nameToCode()) {
        auto keysymName = kKeysymOfName.find(name);
        ASSERT_NE(keysymName, kKeysymOfName.end()) << name;
        // XStringToKeysym returns NoSymbol for a spelling Xlib does not know. The next assertion
        // turns that into a failure that names the spelling.
        const KeySym keysym = XStringToKeysym(keysymName->second.c_str());
        ASSERT_NE(keysym, static_cast<KeySym>(NoSymbol)) << keysymName->second;
        EXPECT_EQ(X11KeyMap::vocabularyCode(keysym), code) << name;
    }
    // Shifted letters, third-level right Alt and Caps Lock (no vocabulary name, but code 57).
    EXPECT_EQ(X11KeyMap::vocabularyCode(XK_Q), 12);
    // Right Alt reported as ISO_Level3_Shift still gets 61, the code the right-Alt hotkey uses in
    // the paste test below.
    EXPECT_EQ(X11KeyMap::vocabularyCode(XK_ISO_Level3_Shift), 61);
    EXPECT_EQ(X11KeyMap::vocabularyCode(XK_Caps_Lock), 57);
    // Keysyms outside the vocabulary, such as shifted punctuation and arrows, give nullopt rather
    // than a nearby code.
    EXPECT_EQ(X11KeyMap::vocabularyCode(XK_exclam), std::nullopt);
    EXPECT_EQ(X11KeyMap::vocabularyCode(XK_Left), std::nullopt);
}

// Left and right forms of a modifier map to the same single flag. Meta_L and ISO_Level3_Shift
// count as Option, while Caps Lock, space and letters carry 0.
TEST(X11KeyMap, ModifierKeysymsHoldTheirFlag) {
    const std::vector<std::pair<KeySym, std::uint64_t>> cases = {
        {XK_Shift_L, kShift},   {XK_Shift_R, kShift},     {XK_Control_L, kControl}, {XK_Control_R, kControl},
        {XK_Alt_L, kOption},    {XK_Alt_R, kOption},      {XK_Meta_L, kOption},     {XK_ISO_Level3_Shift, kOption},
        {XK_Super_L, kCommand}, {XK_Super_R, kCommand},   {XStringToKeysym("XF86Fn"), kFunction},
        {XK_Caps_Lock, 0},      {XK_space, 0},            {XK_a, 0}};
    // Streaming the keysym makes a failure report which numeric keysym was wrong.
    for (const auto& [keysym, flag] : cases) EXPECT_EQ(X11KeyMap::modifierFlag(keysym), flag) << keysym;
}

// Covers three ways the display can fail to open: DISPLAY names a server that is not there, an
// explicit name overrides a working DISPLAY, and DISPLAY is unset. DISPLAY is put back at the end
// so later tests in the same process still reach the X server.
TEST(X11KeyEventMonitor, MissingOrUnreachableDisplayIsAClearError) {
    const char* saved = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may not stay valid once setenv changes
    // the variable.
    const std::string restore = saved ? saved : "";
    struct Case {
        const char* environment;  // null: DISPLAY unset
        // This is the name handed to the monitor. Empty means fall back to DISPLAY, which is why
        // the first case's message names ":987" from the environment.
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {":987", "", "Cannot watch the keyboard: the X display \":987\" cannot be opened"},
        {":0", ":986", "Cannot watch the keyboard: the X display \":986\" cannot be opened"},
        {nullptr, "", "Cannot watch the keyboard: no X display (DISPLAY is not set)"},
    };
    ManualMainQueue queue;
    for (const auto& c : cases) {
        // The last argument 1 makes setenv overwrite a value that is already set.
        if (c.environment) ::setenv("DISPLAY", c.environment, 1);
        else ::unsetenv("DISPLAY");
        try {
            // Construction must throw. Reaching the next line means a connection was opened.
            X11KeyEventMonitor monitor(queue, c.name);
            ADD_FAILURE() << "opened a display that does not exist: " << c.name;
        } catch (const KeyMonitorError& error) {
            // Messages are compared exactly, so any change to the KeyMonitorError wording must be
            // made here too.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    if (saved) ::setenv("DISPLAY", restore.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

// Injects keys into the private X server through XTEST, by key code, from a connection of its own.
class Keyboard {
public:
    // Opens its own connection through DISPLAY. This may be null, and X11Keys::SetUp asserts on
    // that before any key is sent.
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard() {
        if (!display_) return;
        // Releases every key still down, so a test that ends early does not leave a key stuck for
        // the next test on the same server.
        for (auto code : held_) XTestFakeKeyEvent(display_, code, False, 0);
        // Flushes those releases before the connection closes.
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    Display* display() const { return display_; }
    // Gives 0 when the current keymap has no key for the keysym. send asserts against that.
    unsigned code(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }
    void press(KeySym keysym) { send(code(keysym), true); }
    void release(KeySym keysym) { send(code(keysym), false); }
    // Syncs after each event, so the server has handled it before send returns. That ordering is
    // what lets a later sentinel stroke stand for everything sent before it.
    void send(unsigned keyCode, bool down) {
        // An ASSERT inside a void helper returns only from send. The calling test carries on.
        ASSERT_NE(keyCode, 0u);
        XTestFakeKeyEvent(display_, keyCode, down ? True : False, 0);
        XSync(display_, False);
        // A release erases every entry for the code, so one release undoes a key pressed twice.
        if (down) held_.push_back(keyCode);
        else std::erase(held_, keyCode);
    }

private:
    Display* display_;
    std::vector<unsigned> held_;
};

// F12 stroke that marks the end of a scenario: once it arrives, every earlier key has arrived.
constexpr KeySym kSentinel = XK_F12;
// The vocabulary code the monitor reports for the F12 sentinel. Callbacks count it and keep it out
// of `events`.
constexpr std::uint16_t kSentinelCode = 111;

// Fixture with a real X11KeyEventMonitor on the test display. Members are destroyed in reverse
// order, so keyboard, declared first, releases its held keys only after the monitor is gone.
class X11Keys : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        ASSERT_NE(keyboard.display(), nullptr) << "no X display";
        // Events reach callbacks as tasks posted to `queue`, so nothing is delivered until the
        // test runs the queue. waitForPosts depends on this.
        monitor = std::make_shared<X11KeyEventMonitor>(queue);
        token = monitor->addGlobalMonitor(HotkeyManager::eventMask, [this](const KeyEvent& event) {
            // Becomes false for good once any callback runs off the queue's main thread.
            onMainThread = onMainThread && queue.isMainThread();
            if (event.keyCode == kSentinelCode) ++sentinels;
            else events.push_back(event);
        });
    }

    // Waits until everything injected so far has been delivered.
    void settle() {
        // Each sentinel stroke is counted twice. For example, with sentinels at 4 the target is 6.
        const int target = sentinels + 2;  // its key down and key up
        keyboard.press(kSentinel);
        keyboard.release(kSentinel);
        // Runs posted tasks until both sentinel events have been seen. runUntil giving false fails
        // the test rather than hanging it.
        ASSERT_TRUE(queue.runUntil([&] { return sentinels >= target; })) << "keys did not arrive";
    }

    // Waits, without running them, until `count` tasks are posted to the main queue.
    bool waitForPosts(std::size_t count) {
        // Polls every 5 ms and gives up after 5 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // pendingCount counts tasks posted but not yet run, so the callbacks have not fired.
        while (queue.pendingCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Keyboard keyboard;
    ManualMainQueue queue;
    std::shared_ptr<X11KeyEventMonitor> monitor;
    // Kept so a test can remove the global monitor again.
    std::optional<KeyEventMonitor::Token> token;
    std::vector<KeyEvent> events;
    int sentinels = 0;
    bool onMainThread = true;
};

// Each modifier press or release is a flagsChanged event that carries the flags after the change.
// For example, releasing Control_R (62) while Shift, Super and Alt are down reports
// kShift|kCommand|kOption. Ordinary keys carry whatever modifiers are held.
TEST_F(X11Keys, ModifierKeysReportFlagChangesAndEveryEventCarriesTheHeldFlags) {
    keyboard.press(XK_Control_R);
    keyboard.press(XK_Shift_L);
    keyboard.press(XK_space);
    keyboard.release(XK_space);
    keyboard.press(XK_Super_L);
    keyboard.press(XK_Alt_L);
    keyboard.release(XK_Control_R);
    keyboard.release(XK_Shift_L);
    keyboard.release(XK_Super_L);
    keyboard.release(XK_Alt_L);
    keyboard.press(XK_a);
    keyboard.release(XK_a);
    settle();
    const std::vector<KeyEvent> expected = {
        {Type::flagsChanged, 62, kControl, false},
        {Type::flagsChanged, 56, kControl | kShift, false},
        {Type::keyDown, 49, kControl | kShift, false},
        {Type::keyUp, 49, kControl | kShift, false},
        {Type::flagsChanged, 55, kControl | kShift | kCommand, false},
        {Type::flagsChanged, 58, kControl | kShift | kCommand | kOption, false},
        {Type::flagsChanged, 62, kShift | kCommand | kOption, false},
        {Type::flagsChanged, 56, kCommand | kOption, false},
        {Type::flagsChanged, 55, kOption, false},
        {Type::flagsChanged, 58, 0, false},
        {Type::keyDown, 0, 0, false},
        {Type::keyUp, 0, 0, false},
    };
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(onMainThread);
}

// Control is pressed before the monitor exists. The space keyDown must still carry kControl, so
// the monitor has to read the held state when it starts rather than only tracking transitions.
TEST_F(X11Keys, KeysHeldBeforeTheMonitorStartedCountInTheFlags) {
    // Drops the fixture's monitor so the Control press is not seen by any monitor.
    monitor.reset();
    keyboard.press(XK_Control_L);
    monitor = std::make_shared<X11KeyEventMonitor>(queue);
    token = monitor->addGlobalMonitor(HotkeyManager::eventMask, [this](const KeyEvent& event) {
        if (event.keyCode == kSentinelCode) ++sentinels;
        else events.push_back(event);
    });
    keyboard.press(XK_space);
    keyboard.release(XK_space);
    keyboard.release(XK_Control_L);
    settle();
    // events[1] is the space keyUp, which is left unchecked. The last event is left Control's
    // release (59), with the flags back at 0.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (KeyEvent{Type::keyDown, 49, kControl, false}));
    EXPECT_EQ(events[2], (KeyEvent{Type::flagsChanged, 59, 0, false}));
}

TEST_F(X11Keys, RemovedOrDestroyedMonitorsDeliverNothingMore) {
    // Keys posted to the main queue but not yet delivered when the monitor is removed...
    keyboard.press(XK_a);
    keyboard.release(XK_a);
    // Two posts means the down and up of a are queued but not yet delivered when the monitor is
    // removed.
    ASSERT_TRUE(waitForPosts(2));
    // Removal must also stop deliveries that are already queued, not only later ones.
    monitor->removeMonitor(*token);
    queue.runUntilIdle();
    EXPECT_TRUE(events.empty());

    // ...or the whole key-event monitor is destroyed.
    token = monitor->addGlobalMonitor(HotkeyManager::eventMask, [this](const KeyEvent& e) { events.push_back(e); });
    keyboard.press(XK_b);
    keyboard.release(XK_b);
    ASSERT_TRUE(waitForPosts(2));
    // The monitor is destroyed while its two tasks are still pending. They still run in
    // runUntilIdle and must deliver nothing.
    monitor.reset();
    queue.runUntilIdle();
    EXPECT_TRUE(events.empty());
}

// The monitor only observes the keys. A separate client whose window has the focus must get the
// same presses and releases, in the same order.
TEST_F(X11Keys, OtherClientsStillReceiveEveryKey) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // Creates a window on another connection and selects key input on it.
    Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(other, window, KeyPressMask | KeyReleaseMask | ExposureMask);
    XMapWindow(other, window);
    // Syncs so the window is mapped before it takes the focus. X refuses focus on a window that is
    // not viewable.
    XSync(other, False);
    XSetInputFocus(other, window, RevertToParent, CurrentTime);
    XSync(other, False);

    keyboard.press(XK_Control_R);
    keyboard.release(XK_Control_R);
    keyboard.press(XK_space);
    keyboard.release(XK_space);
    settle();
    // Four events: Control_R down and up, then space down and up. The sentinel is counted, not
    // stored.
    EXPECT_EQ(events.size(), 4u);

    std::vector<std::pair<int, unsigned>> received;
    // Reads what has already reached the other client. settle() made sure the sentinel, sent last,
    // was processed.
    while (XPending(other)) {
        XEvent event;
        XNextEvent(other, &event);
        if (event.type == KeyPress || event.type == KeyRelease) received.emplace_back(event.type, event.xkey.keycode);
    }
    const std::vector<std::pair<int, unsigned>> expected = {
        {KeyPress, keyboard.code(XK_Control_R)}, {KeyRelease, keyboard.code(XK_Control_R)},
        {KeyPress, keyboard.code(XK_space)},     {KeyRelease, keyboard.code(XK_space)},
        {KeyPress, keyboard.code(kSentinel)},    {KeyRelease, keyboard.code(kSentinel)}};
    // Expects six key events. The sentinel stroke appears here because this client does not filter
    // it out.
    EXPECT_EQ(received, expected);
    XCloseDisplay(other);
}

// A key held well past the server's auto-repeat delay is released once, when it is let go.
TEST_F(X11Keys, HeldKeysAreNotReleasedEarly) {
    std::string reported;
    // 49 and 62 are the codes the monitor reports for space and right Control, as seen in the
    // first X11Keys test.
    auto space = HotkeyManager::create(49, 0, monitor);
    auto rightCtrl = HotkeyManager::create(62, 0, monitor);
    space->start([&] { reported += "space down;"; }, [&] { reported += "space up;"; });
    rightCtrl->start([&] { reported += "ctrl down;"; }, [&] { reported += "ctrl up;"; });

    keyboard.press(XK_space);
    keyboard.press(XK_Control_R);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Runs the queue for 1.5 s with both keys held, long enough for server auto-repeat to send
    // repeats. The 1600 ms limit sits just past the predicate's deadline.
    queue.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::milliseconds(1600));
    // Nothing may report a release while the keys are still held.
    EXPECT_EQ(reported.find("up"), std::string::npos) << reported;
    keyboard.release(XK_Control_R);
    keyboard.release(XK_space);
    settle();
    // Repeated key downs would be absorbed by the owner; none may come after the release.
    ASSERT_GE(reported.size(), 4u);
    // The last two reports must be the releases, in the order the keys were let go.
    EXPECT_EQ(reported.substr(reported.size() - std::string("ctrl up;space up;").size()), "ctrl up;space up;")
        << reported;
    // Only the two release reports contain a 'u', so repeated downs cannot raise the count, but an
    // early release would.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), 'u'), 2) << reported;
    space->stop();
    rightCtrl->stop();
}

// Our own paste keystroke goes through the same server: its Control must not fire a left Control
// hotkey, and the held modifiers it lets go of must not end a dictation whose hotkey is held.
TEST_F(X11Keys, OwnPasteKeystrokeIsNotTakenForTheUsersKeys) {
    std::string leftCtrl, rightAlt;
    // 59 is left Control and 61 is right Alt, matching the codes checked above.
    auto control = HotkeyManager::create(59, 0, monitor);
    auto alt = HotkeyManager::create(61, 0, monitor);
    control->start([&] { leftCtrl += 'D'; }, [&] { leftCtrl += 'U'; });
    alt->start([&] { rightAlt += 'D'; }, [&] { rightAlt += 'U'; });

    keyboard.press(XK_Alt_R);
    settle();
    // Right Alt is now held, as if a dictation were in progress.
    ASSERT_EQ(rightAlt, "D");
    XTestKeystrokeSender sender;
    // Sends Control+v through the same server as the user's keys. Its Control must not trigger the
    // left-Control hotkey, and its handling of the held right Alt must not produce a U.
    ASSERT_TRUE(sender.sendPasteShortcut(keyboard.code(XK_v), PasteShortcut::controlV));
    settle();
    EXPECT_EQ(leftCtrl, "");
    EXPECT_EQ(rightAlt, "D");
    // The user's own keys after the paste still count.
    keyboard.press(XK_Control_L);
    keyboard.release(XK_Control_L);
    settle();
    // A real left-Control stroke after the paste fires normally, so the suppression ends with the
    // paste.
    EXPECT_EQ(leftCtrl, "DU");
    control->stop();
    alt->stop();
}

// A plain X window with the input focus, as the application in front; it records the keys it gets.
class FocusedWindow {
public:
    // Opens its own connection, maps the window and gives it the focus. The sync between mapping
    // and focusing is needed because X rejects focus on a window that is not viewable.
    FocusedWindow() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
        XMapWindow(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // Closing the connection also destroys the window.
    ~FocusedWindow() { XCloseDisplay(display_); }
    Display* display() const { return display_; }
    // Key codes of the presses received since the last call.
    std::vector<unsigned> presses() {
        // Waits for a server round trip so events already sent are queued locally before XPending
        // is read.
        XSync(display_, False);
        std::vector<unsigned> codes;
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            // Releases and other event types are dropped.
            if (event.type == KeyPress) codes.push_back(event.xkey.keycode);
        }
        return codes;
    }

private:
    Display* display_;
    Window window_ = 0;
};

// With the grab in place the focused application never sees the hotkey, whatever lock keys are
// on; once the manager stops it does again.
TEST_F(X11Keys, GrabbedHotkeyReachesOnlyParlo) {
    FocusedWindow front;
    const unsigned space = keyboard.code(XK_space), control = keyboard.code(XK_Control_L);
    std::string reported;
    // The hotkey is Control+space: key 49 with kControl.
    auto manager = HotkeyManager::create(49, kControl, monitor);
    manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    // Starting the manager must have taken an X key grab.
    ASSERT_TRUE(manager->hasKeyGrab());
    // Drains anything the window received before the loop, so each count starts at zero.
    front.presses();

    // Each combination of lock keys changes the modifier state that X grabs match against, so the
    // grab has to hold in every one.
    const std::vector<std::vector<KeySym>> locks = {{}, {XK_Caps_Lock}, {XK_Num_Lock}, {XK_Caps_Lock, XK_Num_Lock}};
    for (const auto& lock : locks) {
        // Each lock key is toggled on with one press and release.
        for (KeySym key : lock) keyboard.press(key), keyboard.release(key);
        // Two strokes per lock state: Control+space, then Control+Shift+space. Both must reach
        // Parlo and neither may reach the window.
        for (KeySym held : {XK_Control_L, XK_Shift_L}) {
            keyboard.press(XK_Control_L);
            if (held == XK_Shift_L) keyboard.press(XK_Shift_L);
            keyboard.press(XK_space);
            keyboard.release(XK_space);
            if (held == XK_Shift_L) keyboard.release(XK_Shift_L);
            keyboard.release(XK_Control_L);
        }
        // Each lock key is toggled off again so the next case starts clean.
        for (KeySym key : lock) keyboard.press(key), keyboard.release(key);  // off again
        settle();
        const auto got = front.presses();
        EXPECT_EQ(std::count(got.begin(), got.end(), space), 0) << "locks on: " << lock.size();
        // Left Control goes down once per stroke, two times, and it is not grabbed.
        EXPECT_EQ(std::count(got.begin(), got.end(), control), 2) << "other keys still pass";
    }
    // 4 lock states × 2 strokes × "DU" gives 16 characters.
    EXPECT_EQ(reported, "DUDUDUDUDUDUDUDU");

    // After stop, the same stroke must reach the window once, so stopping has to release the grab.
    manager->stop();
    EXPECT_FALSE(manager->hasKeyGrab());
    keyboard.press(XK_Control_L);
    keyboard.press(XK_space);
    keyboard.release(XK_space);
    keyboard.release(XK_Control_L);
    settle();
    const auto got = front.presses();
    EXPECT_EQ(std::count(got.begin(), got.end(), space), 1) << "the grab was not given back";
}

// Another client grabs F5 first. The manager's own grab then cannot be taken, so it warns and
// falls back to watching the key without a grab.
TEST_F(X11Keys, KeyHeldByAnotherClientIsNamedAndStillObserved) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // The grab uses modifier mask 0 on the root window, the same plain F5 the manager asks for
    // below.
    XGrabKey(other, static_cast<int>(keyboard.code(XK_F5)), 0, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    std::string reported;
    auto manager = HotkeyManager::create(96, 0, monitor);
    testing::internal::CaptureStderr();
    manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    // The warning text is compared exactly and goes to stderr when start is called.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: another application holds f5; Parlo still sees it, but so does the application in front\n");
    EXPECT_FALSE(manager->hasKeyGrab());
    keyboard.press(XK_F5);
    keyboard.release(XK_F5);
    settle();
    // The monitor still sees F5 even though another client holds the grab.
    EXPECT_EQ(reported, "DU");
    manager->stop();
    XCloseDisplay(other);
}

// A screen saver on the private session bus, served on a thread of its own; GetActive answers
// `active`.
class FakeScreenSaver {
public:
    // Serves on its own thread and waits up to 5 seconds for its result. ready_ is true only if
    // the bus name was won within that time.
    FakeScreenSaver() {
        std::promise<bool> owned;
        auto ready = owned.get_future();
        thread_ = std::thread([this, &owned] { serve(owned); });
        ready_ = ready.wait_for(std::chrono::seconds(5)) == std::future_status::ready && ready.get();
    }
    ~FakeScreenSaver() {
        // stop_ is set before the wakeup so the blocking iteration returns and the loop sees the
        // flag. The thread is joined before the context is released, because it is still using the
        // context.
        stop_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
        g_main_context_unref(context_);
    }
    bool ready() const { return ready_; }
    // Atomic because the service thread reads it while the test writes it.
    std::atomic<bool> active{false};

private:
    void serve(std::promise<bool>& owned) {
        // Makes context_ the thread default, so the registered object's method calls are
        // dispatched in this thread's loop below.
        g_main_context_push_thread_default(context_);
        // Takes the session bus address from the environment. Null leaves bus null and the outcome
        // false.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Opens a connection of its own. The message-bus flag registers it with the bus, which
        // RequestName needs.
        GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                             address,
                                             static_cast<GDBusConnectionFlags>(
                                                 G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr)
                                       : nullptr;
        g_free(address);
        // Describes one interface with a single GetActive method that returns a boolean.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.ScreenSaver'><method name='GetActive'>"
            "<arg type='b' direction='out'/></method></interface></node>",
            nullptr);
        // The handler replies with the current value of `active` as a one-boolean tuple. `data` is
        // the `this` pointer given at registration.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                const bool isActive = static_cast<FakeScreenSaver*>(data)->active;
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", isActive));
            },
            nullptr, nullptr, {}};
        // interfaces[0] is the only interface in the XML above.
        bool ok = bus && g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
        if (ok) {
            // Asks the bus for the well-known name, with a 2000 ms timeout.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            guint32 result = 0;
            // A failed call leaves reply null, so result stays 0 and ok becomes false.
            if (reply) g_variant_get(reply, "(u)", &result), g_variant_unref(reply);
            ok = result == 1;  // primary owner
        }
        // Sets the outcome before entering the loop, so the constructor stops waiting while the
        // loop serves calls.
        owned.set_value(ok);
        while (!stop_) g_main_context_iteration(context_, TRUE);
        if (bus) g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    }

    // Created along with the object and shared by both threads. The destructor releases it.
    GMainContext* context_ = g_main_context_new();
    std::atomic<bool> stop_{false};
    bool ready_ = false;
    std::thread thread_;
};

// A screen locker holds the keyboard, or the session's screen saver says it is active: a hotkey
// press must not start a dictation whose text could land in the password field.
TEST_F(X11Keys, NothingStartsWhileTheSessionIsLocked) {
    SessionScreenSaver screenSaver;
    // The lock counts as locked when another client holds the keyboard, as seen through the
    // monitor, or when the screen-saver query returns true.
    LinuxSessionLock lock(monitor, [&] { return screenSaver.isActive(); });
    EXPECT_FALSE(lock.isLocked());
    std::string reported;
    // The predicate is passed to the manager, so a press while the lock holds reports nothing.
    auto manager = HotkeyManager::create(96, 0, monitor, [&] { return lock.isLocked(); });
    manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    const auto stroke = [&] {
        keyboard.press(XK_F5);
        keyboard.release(XK_F5);
        settle();
    };
    stroke();
    ASSERT_EQ(reported, "DU") << "our own grab of the key is no lock";

    Display* locker = XOpenDisplay(nullptr);
    ASSERT_NE(locker, nullptr);
    // A separate client grabs the whole keyboard, as a screen locker does.
    ASSERT_EQ(XGrabKeyboard(locker, DefaultRootWindow(locker), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(locker, False);
    EXPECT_TRUE(lock.isLocked());
    stroke();
    // Still "DU": neither the press nor the release was reported while the keyboard was grabbed.
    EXPECT_EQ(reported, "DU");
    XUngrabKeyboard(locker, CurrentTime);
    XSync(locker, False);
    XCloseDisplay(locker);
    stroke();
    // Once the grab is gone, strokes report again.
    EXPECT_EQ(reported, "DUDU");

    // Puts a screen saver on the session bus for SessionScreenSaver to query.
    FakeScreenSaver saver;
    ASSERT_TRUE(saver.ready());
    saver.active = true;
    EXPECT_TRUE(lock.screenSaverActive());
    stroke();
    // With the saver active, the stroke is suppressed even though no one grabs the keyboard.
    EXPECT_EQ(reported, "DUDU");
    saver.active = false;
    stroke();
    EXPECT_EQ(reported, "DUDUDU");
    manager->stop();
}

struct Stroke {
    KeySym keysym;
    bool down;
};

struct HotkeyScenario {
    const char* name;
    const char* hotkey;  // as the user writes it
    // Sent by key code in order; true means key down.
    std::vector<Stroke> strokes;
    // One D per reported press and one U per release, in order.
    const char* expected;
};
// Lets gtest print the hotkey text for the parameter when a case fails.
void PrintTo(const HotkeyScenario& scenario, std::ostream* out) { *out << scenario.hotkey; }

class RealHotkey : public X11Keys, public testing::WithParamInterface<HotkeyScenario> {};

TEST_P(RealHotkey, ReportsExpectedPressesAndReleases) {
    const auto& scenario = GetParam();
    // KeyCodes::parse gives an empty result for a modifier name it does not know.
    auto config = KeyCodes::parse(scenario.hotkey);
    if (!config) {  // a modifier name the vocabulary does not know
        // The config is built directly with the unknown name. The scenario expects "", so
        // Control+Super+space must not count as this hotkey.
        config = HotkeyConfig{49, {"ctrl", "hyper"}};
        // Only the scenario written for this path may take it.
        ASSERT_STREQ(scenario.hotkey, "ctrl+hyper+space");
    }
    std::string reported;
    auto manager = HotkeyManager::create(config->keyCode, config->modifierFlags(), monitor);
    manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    // Sending through keyboard.send keeps held_ in step, so the destructor releases anything left
    // down.
    for (const auto& stroke : scenario.strokes) keyboard.send(keyboard.code(stroke.keysym), stroke.down);
    settle();
    EXPECT_EQ(reported, scenario.expected);
    manager->stop();
}

// The expected strings trace each sequence. For example, in ControlReleasedFirst, Control is let
// go while space is still down: the press reports D, but the space release no longer matches
// Control+space and reports nothing, giving "D".
INSTANTIATE_TEST_SUITE_P(
    Cases, RealHotkey,
    testing::Values(
        // A PC keyboard has no fn key: nothing else may stand in for it.
        HotkeyScenario{"FnDefaultOnAKeyboardWithoutFn", "fn",
                       {{XK_Control_L, true}, {XK_Control_L, false}, {XK_Super_L, true}, {XK_Super_L, false},
                        {XK_space, true}, {XK_space, false}},
                       ""},
        HotkeyScenario{"RightOptionIgnoresLeftOption", "rightoption",
                       {{XK_Alt_L, true}, {XK_Alt_L, false}, {XK_Alt_R, true}, {XK_Alt_R, false}}, "DU"},
        HotkeyScenario{"ControlSpaceWithShift", "ctrl+space",
                       {{XK_Control_L, true}, {XK_Shift_L, true}, {XK_space, true}, {XK_space, false},
                        {XK_Shift_L, false}, {XK_Control_L, false}},
                       "DU"},
        HotkeyScenario{"RightControlCountsAsControl", "ctrl+space",
                       {{XK_Control_R, true}, {XK_space, true}, {XK_space, false}, {XK_Control_R, false}}, "DU"},
        HotkeyScenario{"SpaceWithoutControl", "ctrl+space", {{XK_space, true}, {XK_space, false}}, ""},
        HotkeyScenario{"ControlReleasedFirst", "ctrl+space",
                       {{XK_Control_L, true}, {XK_space, true}, {XK_Control_L, false}, {XK_space, false}}, "D"},
        HotkeyScenario{"UnknownModifierName", "ctrl+hyper+space",
                       {{XK_Control_L, true}, {XK_Super_L, true}, {XK_space, true}, {XK_space, false},
                        {XK_Super_L, false}, {XK_Control_L, false}},
                       ""},
        HotkeyScenario{"RightSuperIgnoresLeftSuper", "rightsuper",
                       {{XK_Super_L, true}, {XK_Super_L, false}, {XK_Super_R, true}, {XK_Super_R, false}}, "DU"},
        HotkeyScenario{"SuperHeldWithALetter", "super+a",
                       {{XK_a, true}, {XK_a, false}, {XK_Super_L, true}, {XK_a, true}, {XK_a, false},
                        {XK_Super_L, false}},
                       "DU"},
        HotkeyScenario{"PrintScreenWithControl", "ctrl+print",
                       {{XK_Print, true}, {XK_Print, false}, {XK_Control_L, true}, {XK_Print, true},
                        {XK_Print, false}, {XK_Control_L, false}},
                       "DU"},
        HotkeyScenario{"ModifierOnlyWithRequiredModifier", "shift+rightcmd",
                       {{XK_Super_R, true}, {XK_Super_R, false}, {XK_Shift_L, true}, {XK_Super_R, true},
                        {XK_Shift_L, false}, {XK_Super_R, false}},
                       "DU"}),
    [](const testing::TestParamInfo<HotkeyScenario>& param) { return std::string(param.param.name); });

// A keyboard whose layout has an fn key (some laptops map it to XF86Fn) drives the default hotkey;
// the monitor follows the layout change without restarting.
TEST_F(X11Keys, KeyMappedToFnWorksAsTheDefaultHotkey) {
    // BorrowedKey gives XF86Fn to a key code the keymap does not use. code() is 0 when there is no
    // spare code.
    BorrowedKey fnKey(keyboard.display(), XStringToKeysym("XF86Fn"));
    const unsigned spare = fnKey.code();
    ASSERT_NE(spare, 0u) << "no unmapped key code to borrow";

    std::string reported;
    // 63 is the code the monitor reports for the fn key, as the final expectation shows.
    auto manager = HotkeyManager::create(63, 0, monitor);
    manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    // The borrowed code is sent directly, because it is the key that now carries XF86Fn.
    keyboard.send(spare, true);
    keyboard.send(spare, false);
    settle();
    EXPECT_EQ(reported, "DU");
    ASSERT_FALSE(events.empty());
    // The first event must be an fn flagsChanged event, so the already running monitor picked up
    // the keymap change.
    EXPECT_EQ(events.front(), (KeyEvent{Type::flagsChanged, 63, kFunction, false}));
    manager->stop();
}

}  // namespace
}  // namespace parlo::test
