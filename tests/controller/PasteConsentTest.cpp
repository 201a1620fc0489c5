// A desktop that asks its own consent for the paste keys (a portal's dialog) and refuses it, or
// takes it back after setup: the status item rests on an error that names the refusal and offers
// the way to ask again, dictations still end on the clipboard, and a later consent brings "Ready." back.
#include "ControllerHarness.h"

#include "fakes/FakeKeystrokeSender.h"

#include <gmock/gmock.h>

namespace parlo {
namespace {

using Kind = StatusBarState::Kind;

constexpr const char* refusalText =
    "The desktop declined Parlo's request to press the paste keys: choose \"Allow Paste Keys…\" to be asked again.";

class PasteConsentTest : public test::ControllerHarness {
protected:
    std::shared_ptr<AppDelegate> launchWithConsent() {
        AppDelegate::Environment env = environment();
        env.desktop.pasteConsent = {
            .refusal = [this] { return refusal; },
            .watch = [this](std::function<void()> changed) { consentChanged = std::move(changed); },
        };
        // The paste keys go through a sender that the desktop's refusal silences, as the portal's does.
        env.desktop.makeTextInserter = [this] {
            TextInserter::Parts parts;
            parts.pasteKeyCode = 9;
            parts.focusedTextInputProvider = [] { return std::optional<bool>(true); };
            parts.scheduleRestore = [this](double delay, std::function<void()> restore) {
                main->asyncAfter(MainQueue::Duration(delay), std::move(restore));
            };
            return std::make_shared<TextInserter>(
                DesktopServices{.generalPasteboard = pasteboard, .keystrokeSender = keystrokes, .mainQueue = main},
                parts);
        };
        env.views.makeStatusBar = [this](AppDelegate&) {
            StatusBarController::Dependencies dependencies;
            dependencies.userDefaults = defaults;
            dependencies.loadConfig = [this] { return config; };
            dependencies.listRecordings = [] { return std::vector<Recording>{}; };
            dependencies.openAccessibilitySettings = [this] { ++askedAgain; };
            dependencies.consentItemTitle = "Allow Paste Keys…";
            dependencies.consentRefused = [this] { return refusal.has_value(); };
            return std::make_shared<StatusBarController>(std::move(dependencies));
        };
        auto delegate = AppDelegate::create(std::move(env));
        delegate->applicationDidFinishLaunching();
        settle();
        return delegate;
    }

    // The desktop's answer changes, as the portal reports it.
    void answer(std::optional<std::string> refused) {
        refusal = std::move(refused);
        keystrokes->refuses = refusal.has_value();
        ASSERT_TRUE(consentChanged) << "the controller watches the consent";
        consentChanged();
    }

    // The menu's first items, up to the first separator.
    static std::vector<std::string> head(const AppDelegate& delegate) {
        std::vector<std::string> titles;
        for (const auto& item : delegate.statusBar()->menu()) {
            if (item.separator) break;
            titles.push_back(item.title + (item.action ? "" : " [off]"));
        }
        return titles;
    }

    std::optional<std::string> refusal;
    std::function<void()> consentChanged;
    std::shared_ptr<test::FakeKeystrokeSender> keystrokes = std::make_shared<test::FakeKeystrokeSender>();
    int askedAgain = 0;
};

TEST_F(PasteConsentTest, ARefusalAfterSetupIsTheRestingErrorUntilTheDesktopAllowsTheKeysAgain) {
    auto delegate = launchWithConsent();
    ASSERT_TRUE(delegate->isReady());
    EXPECT_THAT(head(*delegate), testing::ElementsAre("Ready. Hold F5 to talk [off]"));

    // Taken back while a take goes on: the take is not disturbed, its text lands on the clipboard.
    press();
    hardware.deliver(512);
    answer(refusalText);
    EXPECT_EQ(state(*delegate), Kind::recording);
    release();
    settle();
    EXPECT_EQ(state(*delegate), Kind::copiedToClipboard);
    EXPECT_TRUE(keystrokes->sent.empty());
    EXPECT_EQ(pasteboard->string(), "hello world") << "the words wait on the clipboard";
    main->advance(1.5);
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(refusalText)) << "not a silent ready";
    EXPECT_THAT(head(*delegate), testing::ElementsAre(std::string(refusalText) + " [off]", "Allow Paste Keys…"));

    // Another error shows for its while, then the refusal again; it never times out by itself.
    engineError = "broken";
    dictate();
    settle();
    EXPECT_TRUE(delegate->statusBar()->state().message.starts_with("broken")) << delegate->statusBar()->state().message;
    main->advance(5.0);
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(refusalText));
    main->advance(60.0);
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(refusalText));

    // A kept recording can still be transcribed again: the refusal stands in for idle.
    engineError.reset();
    engineText = "again";
    delegate->reprocess(home.path() / "kept.wav");
    settle();
    EXPECT_EQ(pasteboard->string(), "again");

    // The item asks again; the desktop's consent ends the error.
    main->advance(1.5);
    const auto& item = delegate->statusBar()->menu()[1];
    ASSERT_TRUE(item.action);
    auto ask = item.action;
    ask();
    EXPECT_EQ(askedAgain, 1);
    answer(std::nullopt);
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_THAT(head(*delegate), testing::ElementsAre("Ready. Hold F5 to talk [off]"));
    engineText = "pasted";
    dictate();
    settle();
    EXPECT_EQ(keystrokes->sent.size(), 1u);
    EXPECT_EQ(state(*delegate), Kind::idle);
}

// Refused before listening: the wait for permission names the refusal too, and the consent that
// follows lets setup finish.
TEST_F(PasteConsentTest, ARefusalWhileSetupWaitsIsNamedAndTheConsentFinishesSetup) {
    trusted = false;
    refusal = refusalText;
    auto delegate = launchWithConsent();
    EXPECT_FALSE(delegate->isReady());
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(refusalText));
    EXPECT_THAT(head(*delegate), testing::ElementsAre(std::string(refusalText) + " [off]", "Allow Paste Keys…"));

    answer(std::nullopt);  // asked again: the dialog is up
    EXPECT_EQ(state(*delegate), Kind::waitingForPermission);
    EXPECT_THAT(head(*delegate), testing::ElementsAre("Allow Paste Keys…"));
    trusted = true;
    main->advance(0.5);
    settle();
    EXPECT_TRUE(delegate->isReady());
    EXPECT_EQ(state(*delegate), Kind::idle);
}

}  // namespace
}  // namespace parlo
