/*
 * Tests the menu bar's status item controller through a Harness that wires it to fakes: a manual
 * main queue, a fake status item view, in-memory defaults, a fake pasteboard, recorded window
 * calls and a real DownloadStatusCenter whose posts are collected. Menu tests set a state, build
 * the menu and compare a one-line-per-item text rendering of the view's menu with an expected
 * string. Icon tests move the manual queue's clock forward and check which frame names the view
 * shows, how many frames were drawn and how many timers stay pending. Item actions run on copies,
 * and a destroyed controller must leave its menu's actions and its queued work inert.
 */
#include "menubar/StatusBarController.h"

#include "FakeStatusItemView.h"
#include "fakes/FakePasteboard.h"
#include "fakes/ManualMainQueue.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace parlo {
namespace {

using namespace std::chrono;
using test::FakeStatusItemView;
using test::ManualMainQueue;
using State = StatusBarController::State;

// Keeps flags in a map; boolForKey checks count before at, so an unknown key reads as false
// instead of throwing.
class MemoryDefaults : public UserDefaults {
public:
    bool boolForKey(const std::string& key) const override { return values.count(key) && values.at(key); }
    void setBool(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, bool> values;
};

// Holds "welcome" and "settings" in call order, so a test can check which windows were asked for
// and in what sequence.
struct RecordingWindows {
    std::vector<std::string> calls;
};

// One line per item: the title, "[off]" when disabled, "^k" for a key equivalent; submenu items
// indented below their item.
std::string describe(const StatusMenu& menu, const std::string& indent = "") {
    // Recurses into submenus with two more spaces of indent per level. A separator prints "---"
    // and never "[off]". A disabled item with key "c" titled "Copy Last Dictation" becomes "Copy
    // Last Dictation [off] ^c".
    std::string out;
    for (const auto& item : menu) {
        out += indent + (item.separator ? "---" : item.title);
        if (!item.separator && !item.enabled) out += " [off]";
        if (!item.keyEquivalent.empty()) out += " ^" + item.keyEquivalent;
        out += "\n";
        out += describe(item.submenu, indent + "  ");
    }
    return out;
}

// Runs an item's action the way the view does: on a copy, since the action may rebuild the menu.
void trigger(const StatusMenuItem& item) {
    // ASSERT_TRUE in a void function returns at once, so a missing action fails the test without
    // calling an empty std::function.
    ASSERT_TRUE(item.action) << item.title << " has no action";
    // The copy keeps the callable alive even if running it replaces the menu that holds the item.
    auto action = item.action;
    action();
}

// Looks at top-level items and one level of submenu only. The result is a reference into the given
// menu, and an absent title throws, which gtest reports as a failure.
const StatusMenuItem& itemTitled(const StatusMenu& menu, const std::string& title) {
    for (const auto& item : menu) {
        if (item.title == title) return item;
        for (const auto& sub : item.submenu)
            if (sub.title == title) return sub;
    }
    throw std::runtime_error("no menu item " + title);
}

// Builds a UTC instant from a civil date. For example, utc(2024, 3, 5, 14, 7) is 14:07 UTC on 5
// March 2024, which the en_US/UTC formatter shows as "Mar 5, 2024, 2:07 PM".
system_clock::time_point utc(int year, int month, int day, int hour, int minute) {
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute};
}

// The dependency lambdas capture this, so the Harness must outlive every controller built from its
// dependencies.
struct Harness {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeStatusItemView> view = std::make_shared<FakeStatusItemView>();
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
    std::shared_ptr<DownloadStatusCenter> center = std::make_shared<DownloadStatusCenter>();
    std::optional<std::string> lastDictation;
    Config config;
    std::vector<Recording> recordings;
    int quits = 0, accessibilityOpens = 0;
    std::vector<DownloadStatus> posted;
    // Declared after center and posted, so both exist when it subscribes, and it is destroyed
    // before them since members are destroyed in reverse order.
    std::unique_ptr<DownloadStatusCenter::Observation> observation =
        center->addObserver([this](const DownloadStatus& status) { posted.push_back(status); });

    Harness() {
        // Marks setup as done, so the menus show the ready line rather than offering setup; tests
        // that need the other case overwrite the key.
        defaults->setBool(UserDefaults::welcomeCompletedKey, true);
        // The ready-line expectations below read this configured hotkey as "Ctrl + Space".
        config.hotkeys = {HotkeyConfig{49, {"ctrl"}}};
    }

    // Each call makes a fresh set pointing at the same fakes. loadConfig and listRecordings read
    // the Harness fields when they are called, so edits after construction show at the next build.
    // The date formatter is pinned to en_US and UTC, so titles do not depend on the machine's
    // locale.
    StatusBarController::Dependencies dependencies() {
        StatusBarController::Dependencies d;
        d.view = view;
        d.mainQueue = queue;
        d.userDefaults = defaults;
        d.lastDictation = [this] { return lastDictation; };
        d.pasteboard = pasteboard;
        d.showSettings = [this] { windows->calls.push_back("settings"); };
        d.showWelcome = [this] { windows->calls.push_back("welcome"); };
        d.openAccessibilitySettings = [this] { ++accessibilityOpens; };
        d.quit = [this] { ++quits; };
        d.downloadStatus = center;
        d.loadConfig = [this] { return config; };
        d.listRecordings = [this] { return recordings; };
        d.dateFormatter = std::make_shared<DisplayDateFormatter>("en_US", "UTC");
        return d;
    }
};

// ---------------------------------------------------------------------------------------------
// The menu

struct MenuCase {
    const char* name;
    State state;
    bool welcomeCompleted = true;
    bool toggleMode = false;
    // When left empty, the Config keeps its own value. The value 0 removes Recent Recordings
    // entirely, while 5 lists up to that many recordings.
    std::optional<std::int64_t> maxRecordings;
    std::vector<Recording> recordings;
    std::optional<std::string> lastDictation;
    // When set, the line is applied with a fixed 42 percent.
    std::optional<std::string> downloadLine;
    const char* expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuTable, ShowsTheLinesInOrder) {
    const MenuCase& c = GetParam();
    Harness h;
    // Overrides the Harness's setup flag, so "NotSetUpOffersSetUp" can show the setup item.
    h.defaults->setBool(UserDefaults::welcomeCompletedKey, c.welcomeCompleted);
    if (c.toggleMode) h.config.toggleMode = true;
    h.config.maxRecordings = c.maxRecordings;
    h.recordings = c.recordings;
    h.lastDictation = c.lastDictation;
    StatusBarController controller{h.dependencies()};
    controller.setState(c.state);
    if (c.downloadLine) controller.updateDownloadProgress(c.downloadLine, 42);
    // The explicit rebuild makes the menu reflect the state, config, recordings and download line
    // set above.
    controller.buildMenu();
    EXPECT_EQ(describe(h.view->menu), c.expected);
}

// The name generator turns each case's name into the test name, for example
// MenuTable.ShowsTheLinesInOrder/ReadyHold. Times are followed by U+202F, the narrow no-break
// space the en_US formatter puts before AM and PM. Recording titles list the newest first,
// numbered from (1).
INSTANTIATE_TEST_SUITE_P(
    StatusMenu, MenuTable,
    ::testing::Values(
        MenuCase{"ReadyHold", State::idle(), true, false, {}, {}, {},  {},
                 "Ready. Hold Ctrl + Space to talk [off]\n---\nCopy Last Dictation [off] ^c\n---\n"
                 "Settings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"ReadyToggleWithDictation", State::idle(), true, true, {}, {}, "hello", {},
                 "Ready. Press Ctrl + Space to start and stop [off]\n---\nCopy Last Dictation ^c\n---\n"
                 "Settings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"NotSetUpOffersSetUp", State::idle(), false, false, {}, {}, {}, {},
                 "Parlo is not set up yet [off]\n---\nCopy Last Dictation [off] ^c\n---\nSet Up Parlo…\n"
                 "Settings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"Recording", State::recording(), true, false, {}, {}, {}, {},
                 "Listening… [off]\n---\nCopy Last Dictation [off] ^c\n---\nSettings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"Transcribing", State::transcribing(), true, false, {}, {}, {}, {},
                 "Turning speech into text… [off]\n---\nCopy Last Dictation [off] ^c\n---\nSettings… ^,\n---\n"
                 "Quit Parlo ^q\n"},
        MenuCase{"Downloading", State::downloading(), true, false, {}, {}, {}, {},
                 "Downloading the speech model… [off]\n---\nCopy Last Dictation [off] ^c\n---\nSettings… ^,\n---\n"
                 "Quit Parlo ^q\n"},
        MenuCase{"DownloadLineReplacesTheStateLine", State::downloading(), true, false, {}, {}, {},
                 "Downloading base.en: 42%",
                 "Downloading base.en: 42% [off]\n---\nCopy Last Dictation [off] ^c\n---\nSettings… ^,\n---\n"
                 "Quit Parlo ^q\n"},
        MenuCase{"Copied", State::copiedToClipboard(), true, false, {}, {}, "hello", {},
                 "Copied to the clipboard [off]\n---\nCopy Last Dictation ^c\n---\nSettings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"ErrorShowsItsMessage", State::error("Speech engine not found"), true, false, {}, {}, {}, {},
                 "Speech engine not found [off]\n---\nCopy Last Dictation [off] ^c\n---\nSettings… ^,\n---\n"
                 "Quit Parlo ^q\n"},
        MenuCase{"WaitingForPermissionOffersAccessibility", State::waitingForPermission(), true, false, {}, {}, {}, {},
                 "Turn On Accessibility…\nIf already on, turn Parlo off, then on [off]\n---\n"
                 "Copy Last Dictation [off] ^c\n---\nSettings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"MaxRecordingsZeroHasNoRecentRecordings", State::idle(), true, false, 0,
                 {{"/r/a.wav", utc(2024, 3, 5, 14, 7)}}, {}, {},
                 "Ready. Hold Ctrl + Space to talk [off]\n---\nCopy Last Dictation [off] ^c\n---\n"
                 "Settings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"RecordingsNotKeptStillOfferTheFailedTake", State::idle(), true, false, {},
                 {{"/r/recording-2024-03-05-140700-failed.wav", utc(2024, 3, 5, 14, 7)},
                  {"/r/a.wav", utc(2023, 12, 31, 9, 30)}}, {}, {},
                 "Ready. Hold Ctrl + Space to talk [off]\n---\nCopy Last Dictation [off] ^c\n"
                 "Recent Recordings\n  Mar 5, 2024, 2:07\u202FPM (1)\n---\nSettings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"NoRecordingsYet", State::idle(), true, false, 5, {}, {}, {},
                 "Ready. Hold Ctrl + Space to talk [off]\n---\nCopy Last Dictation [off] ^c\n"
                 "Recent Recordings\n  No recordings [off]\n---\nSettings… ^,\n---\nQuit Parlo ^q\n"},
        MenuCase{"RecordingsNewestFirstNumberedFromOne", State::idle(), true, false, 5,
                 {{"/r/new.wav", utc(2024, 3, 5, 14, 7)}, {"/r/old.wav", utc(2023, 12, 31, 9, 30)}}, {}, {},
                 "Ready. Hold Ctrl + Space to talk [off]\n---\nCopy Last Dictation [off] ^c\n"
                 "Recent Recordings\n  Mar 5, 2024, 2:07\u202FPM (1)\n  Dec 31, 2023, 9:30\u202FAM (2)\n---\n"
                 "Settings… ^,\n---\nQuit Parlo ^q\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StatusMenu, ItemsRunTheirActions) {
    Harness h;
    h.config.maxRecordings = 5;
    h.recordings = {{"/r/new.wav", utc(2024, 3, 5, 14, 7)}, {"/r/old.wav", utc(2023, 12, 31, 9, 30)}};
    // With setup not done, the menu includes "Set Up Parlo…" for the welcome check below.
    h.defaults->setBool(UserDefaults::welcomeCompletedKey, false);
    StatusBarController controller{h.dependencies()};

    // Without a handler a recording does nothing; with one it gets the recording's file.
    trigger(itemTitled(h.view->menu, "Dec 31, 2023, 9:30\u202FAM (2)"));
    std::vector<std::filesystem::path> reprocessed;
    controller.setReprocessHandler([&](const std::filesystem::path& url) { reprocessed.push_back(url); });
    // Looked up again so the action comes from the menu as it stands after the handler is set.
    trigger(itemTitled(h.view->menu, "Dec 31, 2023, 9:30\u202FAM (2)"));
    EXPECT_THAT(reprocessed, ::testing::ElementsAre("/r/old.wav"));

    trigger(itemTitled(h.view->menu, "Set Up Parlo…"));
    trigger(itemTitled(h.view->menu, "Settings…"));
    EXPECT_THAT(h.windows->calls, ::testing::ElementsAre("welcome", "settings"));
    trigger(itemTitled(h.view->menu, "Quit Parlo"));
    EXPECT_EQ(h.quits, 1);

    controller.setState(State::waitingForPermission());
    // The waiting state's accessibility item only appears after a rebuild.
    controller.buildMenu();
    trigger(itemTitled(h.view->menu, "Turn On Accessibility…"));
    EXPECT_EQ(h.accessibilityOpens, 1);
}

TEST(StatusMenu, WhereTheDesktopAsksItsOwnConsentTheWaitingMenuNamesItAndAsksAgain) {
    Harness h;
    auto dependencies = h.dependencies();
    // A desktop-specific consent title replaces the accessibility item's title.
    dependencies.consentItemTitle = "Allow Paste Keys…";
    StatusBarController controller(std::move(dependencies));
    controller.setState(State::waitingForPermission());
    controller.buildMenu();
    EXPECT_EQ(h.view->menu.front().title, "Allow Paste Keys…");
    // The ternary yields an empty title for a one-item menu, so the check cannot index past the
    // end.
    EXPECT_NE(h.view->menu.size() > 1 ? h.view->menu[1].title : "", "If already on, turn Parlo off, then on");
    trigger(itemTitled(h.view->menu, "Allow Paste Keys…"));
    EXPECT_EQ(h.accessibilityOpens, 1);
}

// The ready line names the key that fires: the desktop's or the compositor's where one of them owns
// it (whatever Parlo's own setting says), or that none does yet and what to do.
TEST(StatusMenu, TheReadyLineNamesTheKeyThatFires) {
    // Three cases: with no firingKey dependency the configured key is named; a FiringKey with a
    // name replaces it ("F5"); a FiringKey with an empty name gives a "No key for Parlo:" line
    // followed by its instruction text.
    const std::pair<std::optional<FiringKey>, std::string> cases[] = {
        {std::nullopt, "Ready. Hold Ctrl + Space to talk"},
        {FiringKey{"F5", ""}, "Ready. Hold F5 to talk"},
        {FiringKey{"", "bind a key to parlo ptt (see parlo ptt --help)"},
         "No key for Parlo: bind a key to parlo ptt (see parlo ptt --help)"},
    };
    for (const auto& [key, line] : cases) {
        Harness h;
        auto dependencies = h.dependencies();
        std::string configured;
        if (key)
            dependencies.firingKey = [&, key = *key](const std::string& shown) {
                configured = shown;
                return key;
            };
        StatusBarController controller(std::move(dependencies));
        // No explicit build is done here, so this checks the menu the constructor built.
        EXPECT_EQ(h.view->menu.front().title, line);
        // The callback receives Parlo's own key as the display text "Ctrl + Space".
        if (key) EXPECT_EQ(configured, "Ctrl + Space") << "given Parlo's own key";
    }
}

TEST(StatusMenu, ActionsOfAMenuOutlivingItsControllerDoNothing) {
    Harness h;
    h.lastDictation = "hello";
    StatusMenu menu;
    {
        StatusBarController controller{h.dependencies()};
        // A copy of the menu, taken while the controller is alive, keeps its actions after the
        // controller is gone.
        menu = h.view->menu;
    }
    trigger(itemTitled(menu, "Copy Last Dictation"));
    trigger(itemTitled(menu, "Settings…"));
    EXPECT_TRUE(h.pasteboard->log.empty());
    EXPECT_TRUE(h.windows->calls.empty());
    // Runs anything still queued, which must not reach the destroyed controller.
    h.queue->advance(5);
}

TEST(StatusMenu, CopyShowsCopiedDisabledForTwoSecondsWithoutTouchingTheState) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    // Stays disabled while lastDictation is empty.
    EXPECT_FALSE(itemTitled(h.view->menu, "Copy Last Dictation").enabled) << "before any dictation";

    h.lastDictation = "Grüße, world";
    controller.setState(State::recording());
    // Rebuilt so the copy item is enabled now that a dictation exists.
    controller.buildMenu();
    trigger(itemTitled(h.view->menu, "Copy Last Dictation"));
    EXPECT_EQ(h.pasteboard->string(), "Grüße, world");
    // The pasteboard is cleared before the string is set.
    EXPECT_THAT(h.pasteboard->log, ::testing::ElementsAre("clear", "setString"));
    EXPECT_EQ(controller.state(), State::recording());

    const auto& copied = itemTitled(h.view->menu, "Copied!");
    EXPECT_FALSE(copied.enabled);
    EXPECT_FALSE(copied.action);
    h.queue->advance(1.9);
    // Index 2 is the copy item, after the state line and a separator. At 1.9 seconds it still
    // reads "Copied!".
    EXPECT_EQ(h.view->menu[2].title, "Copied!");
    h.queue->advance(0.2);
    // At 2.1 seconds in total, the two-second feedback has ended and the item is enabled again.
    EXPECT_TRUE(itemTitled(h.view->menu, "Copy Last Dictation").enabled);
    EXPECT_FALSE(controller.copiedFeedback());
}

TEST(StatusMenu, DownloadLineChangesInPlaceUntilItIsCleared) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    controller.setState(State::downloading());
    // Taken after the state change, so only changes caused by progress updates are counted.
    const int builds = controller.menuBuildCount();

    controller.updateDownloadProgress("Downloading base.en: 10%", 10);
    controller.updateDownloadProgress("Downloading base.en: 11%", 11);
    // Progress lines retitle the first item in place without rebuilding the menu.
    EXPECT_EQ(controller.menuBuildCount(), builds);
    EXPECT_EQ(h.view->menu.front().title, "Downloading base.en: 11%");
    EXPECT_EQ(controller.menu().front().title, "Downloading base.en: 11%");

    controller.updateDownloadProgress(std::nullopt, 0);
    // Clearing the line costs exactly one rebuild, which brings back the state line.
    EXPECT_EQ(controller.menuBuildCount(), builds + 1);
    EXPECT_EQ(h.view->menu.front().title, "Downloading the speech model…");
    // Every update is posted to the centre in order, and clearing posts cleared().
    EXPECT_THAT(h.posted, ::testing::ElementsAre(DownloadStatus::progress("Downloading base.en: 10%", 10),
                                                 DownloadStatus::progress("Downloading base.en: 11%", 11),
                                                 DownloadStatus::cleared()));
}

// The menu reads the configuration file and the recordings directory at every build, not the
// running application's copy.
TEST(StatusMenu, ReadsTheConfigurationFileAndRecordingsAtEveryBuild) {
    // TempHome gives the test its own home directory, so Config::load, save and the recordings
    // directory stay inside it.
    test::TempHome home;
    Harness h;
    auto deps = h.dependencies();
    // With no loaders, the controller reads the configuration file and recordings directory
    // itself. The default config's key appears as "Fn".
    deps.loadConfig = nullptr;
    deps.listRecordings = nullptr;
    StatusBarController controller{deps};
    EXPECT_EQ(h.view->menu.front().title, "Ready. Hold Fn to talk");

    Config edited = Config::load();
    edited.toggleMode = true;
    edited.maxRecordings = 3;
    edited.save();
    const auto dir = home.supportDir() / "recordings";
    std::filesystem::create_directories(dir);
    // A file named in the recording-date-time-suffix pattern; its content is just the "RIFF"
    // bytes.
    std::ofstream(dir / "recording-2024-03-05-140700-abcdefgh.wav") << "RIFF";
    EXPECT_EQ(h.view->menu.front().title, "Ready. Hold Fn to talk") << "no rebuild yet";

    // Only a build picks up the saved toggle mode and the new recording.
    controller.buildMenu();
    EXPECT_EQ(h.view->menu.front().title, "Ready. Press Fn to start and stop");
    const auto& recent = itemTitled(h.view->menu, "Recent Recordings");
    ASSERT_EQ(recent.submenu.size(), 1u);
    EXPECT_THAT(recent.submenu[0].title, ::testing::EndsWith(" (1)"));
    EXPECT_TRUE(recent.submenu[0].enabled);
}

TEST(StatusMenu, WorksWithoutAnyDependencies) {
    test::TempHome home;
    // Every dependency is empty: no view, queue, defaults or handlers. Each call below must still
    // work on the controller's own menu.
    StatusBarController controller{StatusBarController::Dependencies{}};
    controller.setState(State::recording());
    controller.updateDownloadProgress("Downloading base.en: 5%", 5);
    controller.copyLastTranscription();
    auto quit = itemTitled(controller.menu(), "Quit Parlo").action;
    // Quitting with no quit handler must do nothing.
    quit();
    EXPECT_EQ(controller.menu().front().title, "Downloading base.en: 5%");
    EXPECT_EQ(controller.menu()[2].title, "Copy Last Dictation");
}

// ---------------------------------------------------------------------------------------------
// State changes and the icon

TEST(StatusIcon, ImagesAreSetThroughTheMainQueueAndOnlyAnimationsKeepATimer) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    // The first image is set directly. Every later image waits for the main queue.
    EXPECT_EQ(h.view->current(), "logo") << "the constructor shows the logo at once";

    const std::pair<State, std::string> still[] = {{State::idle(), "logo"},
                                                   {State::waitingForPermission(), "lock"},
                                                   {State::copiedToClipboard(), "checkmark"},
                                                   {State::error("x"), "warning triangle"}};
    for (const auto& [state, icon] : still) {
        // Starting from recording means each still state replaces a different image ("wave 0").
        controller.setState(State::recording());
        h.queue->runUntilIdle();
        controller.setState(state);
        EXPECT_EQ(h.view->current(), "wave 0") << "not before the main queue runs";
        h.queue->runUntilIdle();
        EXPECT_EQ(h.view->current(), icon);
        EXPECT_FALSE(controller.isAnimating());
        // Still images leave neither an animation timer nor a queued task.
        EXPECT_EQ(h.queue->pendingCount(), 0u) << icon << " leaves a timer or task behind";
    }
}

TEST(StatusIcon, RecordingThenTranscribingRestartsAtFrameZeroWithOneTimer) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    controller.setState(State::recording());
    h.queue->runUntilIdle();
    EXPECT_EQ(h.view->current(), "wave 0");
    // One draw is the logo and 30 are the recording frames, all drawn when the state is entered.
    EXPECT_EQ(h.view->drawCount, 1 + 30);
    // Frames tick 30 times a second. 5/30 s plus 1 ms lands just past the fifth tick, giving "wave
    // 5".
    h.queue->advance(5.0 / 30 + 0.001);
    EXPECT_EQ(h.view->current(), "wave 5");

    controller.setState(State::recording());
    h.queue->runUntilIdle();
    // Entering the same state again resets the frame to 0.
    EXPECT_EQ(h.view->current(), "wave 0") << "the same state again restarts the animation";

    h.queue->advance(3.0 / 30 + 0.001);
    controller.setState(State::transcribing());
    h.queue->runUntilIdle();
    EXPECT_EQ(controller.animationFrame(), 0);
    EXPECT_EQ(h.view->current(), "dots 0");
    h.queue->advance(1.0);
    // The dots animation has 30 frames, so 30 ticks in one second wrap back to frame 0.
    EXPECT_EQ(h.view->current(), "dots 0") << "30 ticks a second come round to the first frame";
    EXPECT_EQ(h.view->drawCount, 1 + 30 + 30) << "frames are drawn once per state, not per entry or tick";
    EXPECT_EQ(h.queue->pendingCount(), 1u) << "exactly one animation timer";

    // Dictation after dictation shows the same images: a tray keeps each new one it is shown.
    for (int dictation = 0; dictation < 3; ++dictation)
        for (const State& state : {State::idle(), State::recording(), State::transcribing(), State::idle()}) {
            controller.setState(state);
            h.queue->advance(0.5);
        }
    // Three more dictations add no draws, because each state's frames are drawn only once.
    EXPECT_EQ(h.view->drawCount, 1 + 30 + 30);
}

TEST(StatusIcon, DownloadRingFollowsThePercentageAndPulsesWithoutOne) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    controller.setState(State::downloading());
    h.queue->advance(2.0 / 30 + 0.001);
    // Without a percentage the download icon pulses; two ticks give "pulse 2".
    EXPECT_EQ(h.view->current(), "pulse 2");

    controller.updateDownloadProgress("Downloading base.en: 42%", 42);
    h.queue->runUntilIdle();
    // A percentage shows its ring as soon as the queue runs, without waiting for a tick.
    EXPECT_EQ(h.view->current(), "progress 42") << "at once";
    const IconDrawing ring = h.view->currentDrawing();
    const auto arc = std::find_if(ring.shapes.begin(), ring.shapes.end(), [](const IconDrawing::Shape& s) {
        return s.opacity == 1 && s.path.size() == 1 && s.path[0].kind == IconDrawing::PathElement::Kind::arc;
    });
    ASSERT_NE(arc, ring.shapes.end());
    EXPECT_DOUBLE_EQ(arc->path[0].startDegrees, 90) << "starts at the top";
    // For 42 percent, the arc starts at 90 degrees and sweeps -151.2 degrees, since 0.42 × 360 =
    // 151.2; the negative sign means clockwise.
    EXPECT_DOUBLE_EQ(arc->path[0].sweepDegrees, -0.42 * 360) << "42 % of the circle, clockwise";

    const auto before = h.view->shown.size();
    h.queue->advance(3.0 / 30 + 0.001);
    // The timer keeps running, and each of the 3 ticks shows the ring again rather than a pulse
    // frame.
    ASSERT_EQ(h.view->shown.size(), before + 3);
    for (auto i = before; i < h.view->shown.size(); ++i) EXPECT_EQ(h.view->shown[i].name, "progress 42");

    controller.updateDownloadProgress(std::nullopt, 0);
    h.queue->advance(1.0 / 30 + 0.001);
    // The pulse frame did not advance while the ring was shown: 2 plus this one tick gives "pulse
    // 3".
    EXPECT_EQ(h.view->current(), "pulse 3") << "ticks return to the pulsing arrow where they left it";
}

TEST(StatusIcon, ProgressWhileNotDownloadingLeavesTheIconAlone) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    controller.setState(State::recording());
    h.queue->runUntilIdle();
    const auto shown = h.view->shown.size();
    // Outside the downloading state, progress changes only the menu line and the centre, not the
    // icon.
    controller.updateDownloadProgress("Downloading base.en: 42%", 42);
    h.queue->runUntilIdle();
    EXPECT_EQ(h.view->shown.size(), shown);
    EXPECT_EQ(h.view->menu.front().title, "Downloading base.en: 42%");
    EXPECT_EQ(h.posted.size(), 1u);
}

TEST(StatusIcon, OnlyAnErrorEndingADownloadClearsTheLineAndPostsTheProblem) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    controller.setState(State::error("x"));
    // An error reached from idle leaves the centre untouched.
    EXPECT_TRUE(h.posted.empty()) << "idle then error posts nothing";

    controller.setState(State::downloading());
    controller.updateDownloadProgress("Downloading base.en: 42%", 42);
    h.posted.clear();
    controller.setState(State::error("Network unreachable"));
    EXPECT_EQ(controller.downloadProgress(), std::nullopt);
    // An error that ends a download clears the line and posts failed with the error's message.
    EXPECT_THAT(h.posted, ::testing::ElementsAre(DownloadStatus::failed("Network unreachable")));

    controller.setState(State::downloading());
    controller.updateDownloadProgress("Downloading base.en: 50%", 50);
    controller.setState(State::idle());
    // Going back to idle after a download keeps the last progress line.
    EXPECT_EQ(controller.downloadProgress(), "Downloading base.en: 50%") << "only an error clears the line";
}

TEST(StatusIcon, ColourChangeRedrawsTheCurrentFrameInPlace) {
    Harness h;
    StatusBarController controller{h.dependencies()};
    controller.setState(State::transcribing());
    h.queue->advance(7.0 / 30 + 0.001);
    const int draws = h.view->drawCount;
    // The controller installs this callback on the view at construction.
    ASSERT_TRUE(h.view->appearanceChanged);
    h.view->appearanceChanged();
    h.queue->runUntilIdle();
    // A colour change redraws all 30 dots frames but keeps the current frame, 7.
    EXPECT_EQ(h.view->drawCount, draws + 30);
    EXPECT_EQ(h.view->current(), "dots 7");
    h.queue->advance(1.0 / 30);
    EXPECT_EQ(h.view->current(), "dots 8");
    // The redraw keeps the single existing timer instead of starting another one.
    EXPECT_EQ(h.queue->pendingCount(), 1u);
}

TEST(StatusIcon, DestroyingTheControllerStopsItsTimerAndQueuedImages) {
    Harness h;
    {
        StatusBarController controller{h.dependencies()};
        // The recording state leaves a timer and queued images behind when the controller goes out
        // of scope.
        controller.setState(State::recording());
    }
    const auto shown = h.view->shown.size();
    h.queue->advance(1.0);
    // After destruction, a second of ticks shows nothing more and nothing stays queued.
    EXPECT_EQ(h.view->shown.size(), shown);
    EXPECT_EQ(h.queue->pendingCount(), 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(DownloadStatusCenter, ObserversComeAndGoEvenDuringAPost) {
    DownloadStatusCenter center;
    std::vector<std::string> calls;
    std::unique_ptr<DownloadStatusCenter::Observation> second;
    auto first = center.addObserver([&](const DownloadStatus&) {
        calls.push_back("first");
        // Removes the second observer while a post is in progress, before the second one is
        // called.
        second.reset();
    });
    second = center.addObserver([&](const DownloadStatus&) { calls.push_back("second"); });
    center.post(DownloadStatus::cleared());
    first.reset();
    center.post(DownloadStatus::cleared());
    // "second" never runs, and after first.reset() the second post reaches no observer.
    EXPECT_THAT(calls, ::testing::ElementsAre("first"));

    // The temporary centre dies at the end of this statement, so the observation outlives it.
    auto outliving = std::make_unique<DownloadStatusCenter>()->addObserver([](const DownloadStatus&) {});
    // Destroying an observation after its centre has gone must not touch the centre.
    outliving.reset();  // the centre is gone already
}

TEST(DisplayDateFormatter, FollowsTheLocaleWithMediumDateAndShortTime) {
    const auto date = utc(2024, 3, 5, 14, 7);
    EXPECT_EQ(DisplayDateFormatter("en_US", "UTC").format(date), "Mar 5, 2024, 2:07\u202FPM");
    EXPECT_EQ(DisplayDateFormatter("de_DE", "UTC").format(date), "05.03.2024, 14:07");
    // In early March Berlin is one hour ahead of UTC, so 14:07 UTC shows as 15:07.
    EXPECT_EQ(DisplayDateFormatter("de_DE", "Europe/Berlin").format(date), "05.03.2024, 15:07");
}

}  // namespace
}  // namespace parlo
