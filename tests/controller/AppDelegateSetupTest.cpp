/*
 * Checks the controller's launch sequence on the harness's fakes. It covers a ready launch, each
 * row where setup stops before listening, the accessibility wait and its poll timer, the upgrade
 * reset, model downloads with progress, retrying a failed download from the menu, the shortcut
 * picked during the welcome flow, and what termination releases. Each test sets harness fields
 * first, then calls launch(), which creates the delegate, calls applicationDidFinishLaunching and
 * settles both queues. It then checks the status bar kind, the printed lines and the fakes'
 * counters.
 */
#include "ControllerHarness.h"

#include <gmock/gmock.h>

namespace parlo {
namespace {

using testing::ElementsAre;
using Kind = StatusBarState::Kind;

// Adds nothing to the harness. Unless a test changes them before launch, the defaults hold:
// welcome completed, F5 hotkey, engine and models present, accessibility trusted.
class AppDelegateSetupTest : public test::ControllerHarness {};

// A full launch asks for the microphone once, prompts for nothing, downloads nothing, and installs
// one hotkey manager and the window callbacks.
TEST_F(AppDelegateSetupTest, ReadyLaunchListensWithoutPromptsOrDownloads) {
    auto delegate = launch();
    EXPECT_TRUE(delegate->isReady());
    EXPECT_EQ(state(*delegate), Kind::idle);
    // ElementsAre also fixes the order: the accessibility check is printed first and "Ready."
    // last.
    EXPECT_THAT(lines(), ElementsAre("Accessibility: granted", "Parlo 0.1.0", "Hotkey: f5", "Model: base.en", "Ready."));
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(accessibilityPrompts, 0);
    EXPECT_EQ(microphoneRequests, 1);
    EXPECT_EQ(windows->mainMenuInstalled, 1);
    EXPECT_EQ(delegate->hotkeyManagers().size(), 1u);
    // ASSERT rather than EXPECT, because other tests call these std::function callbacks, and
    // calling an empty one would throw.
    ASSERT_TRUE(windows->applyConfig && windows->permissionsReady && windows->setShortcutPaused);
    EXPECT_FALSE(windows->canCheckForUpdates());
}

// Each way setup can stop short of listening, and what the user is shown.
struct StoppedSetupCase {
    // Becomes the test-name suffix through the lambda at the end of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    bool engineAvailable;
    bool welcomeCompleted;
    bool modelValid;
    Kind state;
    // An empty string means no "Error:" line is expected (see the check on *row.message below).
    const char* message;
    // Expected counts of welcome windows shown and microphone requests made during the launch.
    int welcomeShown;
    int microphoneRequests;
};

class SetupStops : public test::ControllerHarness, public testing::WithParamInterface<StoppedSetupCase> {};

TEST_P(SetupStops, StopsWithTheRightStateAndPrompts) {
    const StoppedSetupCase& row = GetParam();
    // Set before launch, because the environment's lambdas read these fields each time they are
    // called; this overrides the constructor's welcomeCompleted = true.
    engineAvailable = row.engineAvailable;
    defaults->setBool("welcomeCompleted", row.welcomeCompleted);
    modelValid = row.modelValid;
    auto delegate = launch();
    EXPECT_FALSE(delegate->isReady());
    EXPECT_EQ(state(*delegate), row.state);
    EXPECT_EQ(delegate->statusBar()->state().message, row.message);
    EXPECT_EQ(windows->welcomeShown, row.welcomeShown);
    EXPECT_EQ(microphoneRequests, row.microphoneRequests);
    // Tests the first character, so an empty message skips the printed-error check.
    if (*row.message) {
        EXPECT_TRUE(printed(std::string("Error: ") + row.message));
    }
    EXPECT_TRUE(keys->activeGlobal() == 0) << "no hotkey is monitored before listening starts";
}

// The rows show the order of setup. The engine check comes before the welcome: a missing engine
// stops even a first launch, and no welcome is shown. The welcome comes before the microphone
// request: the first launch shows it and asks nothing. The model check comes after the microphone:
// a damaged model is found after one request.
INSTANTIATE_TEST_SUITE_P(
    Phases, SetupStops,
    testing::Values(
        StoppedSetupCase{"EngineMissingEvenBeforeWelcome", false, false, true, Kind::error,
                         "The speech engine is missing from Parlo. Reinstall Parlo to fix this.", 0, 0},
        StoppedSetupCase{"FirstLaunchOpensWelcomeWithoutPrompts", true, false, true, Kind::idle, "", 1, 0},
        StoppedSetupCase{"DamagedModel", true, true, false, Kind::error,
                         "The speech model file is damaged. Pick the model again in the Parlo menu to download a "
                         "fresh copy.",
                         0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AppDelegateSetupTest, WaitsForAccessibilityWithOnePollTimerThenFinishes) {
    trusted = false;
    auto delegate = launch();
    EXPECT_EQ(state(*delegate), Kind::waitingForPermission);
    EXPECT_EQ(accessibilityPrompts, 1);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(delegate->isPollingForAccessibility());
    // With pendingCount() still 1, the second call left the single poll timer alone.
    delegate->startAccessibilityPolling();  // a second call adds no timer
    EXPECT_EQ(main->pendingCount(), 1u);
    EXPECT_THAT(lines(), ElementsAre("Accessibility: not granted", "Waiting for Accessibility permission..."));

    // Trust turns true after 1.0 s of virtual time. The next 0.5 s lets a poll see it, and
    // settle() runs the rest of setup that the poll queues.
    main->advance(1.0);
    EXPECT_FALSE(delegate->isReady());
    trusted = true;
    main->advance(0.5);
    settle();
    EXPECT_FALSE(delegate->isPollingForAccessibility());
    EXPECT_TRUE(delegate->isReady());
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_TRUE(printed("Accessibility: granted"));
}

// Untrusted after an upgrade: one reset, one version record, and one 1.0 s sleep (recorded by the
// fake, not slept), then setup waits like a normal untrusted launch.
TEST_F(AppDelegateSetupTest, UpgradeWithoutTrustResetsTheStaleEntryOnceThenWaits) {
    trusted = false;
    upgraded = true;
    auto delegate = launch();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(versionRecords, 1);
    EXPECT_THAT(sleeps, ElementsAre(1.0));
    EXPECT_EQ(state(*delegate), Kind::waitingForPermission);
}

TEST_F(AppDelegateSetupTest, MissingModelsAreDownloadedWithProgressBeforeListening) {
    modelPresent = false;
    vadPresent = false;
    config.voiceActivityDetection = true;
    // Created by hand instead of launch() so that duringDownload can capture the delegate before
    // setup starts.
    auto delegate = AppDelegate::create(environment());
    std::vector<std::string> seen;
    duringDownload = [&] {
        // Runs inside each download, after its progress call. Draining the main queue shows the
        // status bar as it is mid-download.
        main->runUntilIdle();
        EXPECT_EQ(state(*delegate), Kind::downloading);
        seen.push_back(delegate->statusBar()->downloadProgress().value_or("none"));
    };
    delegate->applicationDidFinishLaunching();
    settle();
    EXPECT_THAT(downloads, ElementsAre("base.en", "vad"));
    // The fake reports 42.7 and the status shows 42%, so the value is cut down, not rounded.
    // downloadVAD reports no progress, so its line has no percentage.
    EXPECT_THAT(seen, ElementsAre("Downloading the speech model… 42%", "Downloading the pause detector…"));
    EXPECT_TRUE(printed("Downloading the speech model…"));
    EXPECT_TRUE(delegate->isReady());
    EXPECT_EQ(delegate->statusBar()->downloadProgress(), std::nullopt);
}

// The menu offers "Try Again" under the error; it downloads again, and once that works Parlo listens.
TEST_F(AppDelegateSetupTest, FailedDownloadShowsTheErrorClearsTheDownloadLineAndOffersToTryAgain) {
    modelPresent = false;
    // Makes the fake downloadModel throw this text before any progress call.
    downloadError = "The model could not be downloaded (HTTP 404).";
    auto delegate = launch();
    EXPECT_TRUE(printed("Fatal setup error: The model could not be downloaded (HTTP 404)."));
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(*downloadError));
    EXPECT_EQ(delegate->statusBar()->downloadProgress(), std::nullopt);
    EXPECT_FALSE(delegate->isReady());
    // Checks that menu[0] carries the error. Returns menu[1]'s action only when it is titled "Try
    // Again", and nullptr otherwise, so the ASSERT reports the problem instead of calling an empty
    // function.
    auto tryAgain = [&]() -> std::function<void()> {
        const StatusMenu& menu = delegate->statusBar()->menu();
        EXPECT_GE(menu.size(), 2u);
        if (menu.size() < 2 || menu[1].title != "Try Again") return nullptr;
        EXPECT_EQ(menu[0].title, *downloadError);
        return menu[1].action;
    };

    // Failing again offers it again.
    auto retry = tryAgain();
    ASSERT_TRUE(retry) << "no Try Again under the error";
    retry();
    settle();
    EXPECT_EQ(downloads.size(), 2u);
    EXPECT_EQ(state(*delegate), Kind::error);
    retry = tryAgain();
    ASSERT_TRUE(retry) << "no Try Again after the second failure";

    // With no error, the fake sets modelPresent, so the third download lets setup reach listening.
    downloadError.reset();
    retry();
    settle();
    EXPECT_EQ(downloads.size(), 3u);
    EXPECT_TRUE(delegate->isReady());
    EXPECT_EQ(state(*delegate), Kind::idle);
    for (const auto& item : delegate->statusBar()->menu()) EXPECT_NE(item.title, "Try Again");
}

// Before setup is ready, applyConfig only stores the picked shortcut. permissionsReady resumes
// setup, which then prints and uses that shortcut.
TEST_F(AppDelegateSetupTest, WelcomeCompletionResumesSetupWithTheShortcutPickedMeanwhile) {
    defaults->setBool("welcomeCompleted", false);
    auto delegate = launch();
    ASSERT_EQ(windows->welcomeShown, 1);
    Config picked = config;
    picked.setHotkey(HotkeyConfig{49, {"control"}});
    windows->applyConfig(picked);  // not ready yet: only stored
    EXPECT_FALSE(delegate->isReady());
    windows->permissionsReady();
    settle();
    EXPECT_TRUE(delegate->isReady());
    EXPECT_TRUE(printed("Hotkey: " + picked.hotkeySummary()));
    EXPECT_EQ(microphoneRequests, 0) << "the welcome flow has already asked";
}

// Launch registers two power observers, and a second registration adds none. press() starts a
// take, so a live audio unit exists when termination must release it along with the observers.
TEST_F(AppDelegateSetupTest, TerminationReleasesTheRecorderAndTheObservers) {
    auto delegate = launch();
    EXPECT_EQ(power->count(), 2u);
    delegate->registerSleepWakeObservers();
    EXPECT_EQ(power->count(), 2u) << "registering twice observes once";
    press();
    delegate->applicationWillTerminate();
    EXPECT_EQ(power->count(), 0u);
    EXPECT_EQ(hardware.liveUnits(), 0);
}

}  // namespace
}  // namespace parlo
