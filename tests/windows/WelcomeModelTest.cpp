/*
 * Drives the welcome flow's model without any window. A harness fills the model's dependencies
 * with lambdas over its own fields, so a test sets what the microphone, accessibility and session
 * report, then calls advance or a button action. Moving the manual main queue's clock fires the
 * model's half-second poll. The tests check which step follows the intro for each permission pair,
 * that polling notices permissions and the first push-to-talk call, and what the shortcut and
 * try-it steps say on each kind of session. They also cover the custom shortcut offer, a late
 * microphone answer, and the rule that finishing needs non-blank text.
 */
#include "windows/WelcomeModel.h"

#include "fakes/FakeUserDefaults.h"
#include "fakes/ManualMainQueue.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace parlo {
namespace {

using Step = WelcomeModel::Step;
using Mic = WelcomeModel::MicrophoneState;

// Login item that always reads off and throws on any change. With it, a test can show that
// finishing still completes when start at login cannot be turned on.
class FailingLoginItem : public LoginItemControlling {
public:
    bool isEnabled() const override { return false; }
    void setEnabled(bool) override { throw std::runtime_error("read-only"); }
};

// Owns one model plus the state its dependency lambdas read. The lambdas capture this harness, so
// it must stay in place and outlive the model.
struct Harness {
    test::TempHome home;
    std::shared_ptr<test::ManualMainQueue> queue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<test::FakeUserDefaults> defaults = std::make_shared<test::FakeUserDefaults>();
    Mic microphone = Mic::notAsked;
    bool accessibility = false;
    std::string missing;  // what the desktop still lacks, as the routes say it
    std::optional<bool> answer;  // what the microphone request answers
    // Counters for each outgoing callback, so a test can check an action ran exactly as often as
    // expected.
    int accessibilityOpens = 0, microphoneOpens = 0, ready = 0, finished = 0;
    std::shared_ptr<WelcomeModel> model;
    // The session's key: where only the compositor binds it, and what fires.
    std::optional<CompositorBinding> binding;
    // Read live through the pttCalled dependency, which exists only when a binding is set.
    bool pttCalled = false;
    std::function<FiringKey(const std::string&)> firingKey;
    CustomShortcut customShortcut;

    // Builds a fresh model. The binding, firingKey and customShortcut are copied into the
    // dependencies here, so set them before calling. The microphone, accessibility, missing,
    // answer and pttCalled fields are read through lambdas on every use and can change afterwards.
    std::shared_ptr<WelcomeModel> make() {
        SettingsModel::Operations ops;
        ops.loginItem = std::make_shared<FailingLoginItem>();
        WelcomeModel::Dependencies deps;
        deps.settings = SettingsModel::create(ops);
        deps.permissions.microphoneState = [this] { return microphone; };
        // The thread is joined before returning, so the completion has already run when
        // requestMicrophone returns. The tests still drain the main queue to see its effect, since
        // the model hands the answer over through the queue.
        deps.permissions.requestMicrophone = [this](std::function<void(bool)> completion) {
            // Answered from another thread, as the platform does.
            std::thread([completion, granted = answer.value_or(false)] { completion(granted); }).join();
        };
        deps.permissions.accessibilityState = [this] { return accessibility; };
        deps.permissions.accessibilityMissing = [this] { return missing; };
        deps.permissions.openAccessibilitySettings = [this] { ++accessibilityOpens; };
        deps.permissions.openMicrophoneSettings = [this] { ++microphoneOpens; };
        deps.permissionsReady = [this] { ++ready; };
        deps.finished = [this] { ++finished; };
        deps.defaults = defaults;
        deps.mainQueue = queue;
        deps.compositorBinding = binding;
        // Only sessions with a compositor binding get a pttCalled callback; elsewhere it stays
        // empty.
        if (binding) deps.pttCalled = [this] { return pttCalled; };
        deps.firingKey = firingKey;
        deps.customShortcut = customShortcut;
        model = WelcomeModel::create(deps);
        return model;
    }
};

TEST(WelcomeModel, GetStartedSkipsWhatIsAlreadyAllowed) {
    struct Case {
        Mic microphone;
        bool accessibility;
        Step next;
    };
    // Only both permissions granted jumps straight to the shortcut step. A missing microphone
    // takes precedence over missing accessibility, whether it was never asked or refused.
    for (const Case c : {Case{Mic::allowed, true, Step::shortcut}, Case{Mic::allowed, false, Step::accessibility},
                         Case{Mic::notAsked, true, Step::microphone}, Case{Mic::refused, false, Step::microphone}}) {
        Harness h;
        h.microphone = c.microphone;
        h.accessibility = c.accessibility;
        h.make()->advance(Step::intro);
        EXPECT_EQ(h.model->step(), c.next) << static_cast<int>(c.microphone) << c.accessibility;
        // permissionsReady fires exactly when the shortcut step is reached, and never for the
        // other steps.
        EXPECT_EQ(h.ready, c.next == Step::shortcut ? 1 : 0);
    }
}

TEST(WelcomeModel, AccessibilityGrantedElsewhereIsNoticedWithinHalfASecond) {
    Harness h;
    h.microphone = Mic::allowed;
    auto& model = *h.make();
    model.advance(Step::intro);
    model.allowAccessibility();
    model.allowAccessibility();  // a second press: still one timer
    EXPECT_TRUE(model.waitingForAccessibility());
    EXPECT_EQ(h.accessibilityOpens, 2);
    // Two presses opened the settings twice but queued only one poll.
    EXPECT_EQ(h.queue->pendingCount(), 1u);

    // After half a second with accessibility still off, the step stays put. The poll is queued
    // again, which is why the next advance can see the grant.
    h.queue->advance(0.5);
    EXPECT_EQ(model.step(), Step::accessibility);
    h.accessibility = true;
    h.queue->advance(0.5);
    EXPECT_EQ(model.step(), Step::shortcut);
    EXPECT_FALSE(model.waitingForAccessibility());
    EXPECT_FALSE(model.isPolling());
    EXPECT_EQ(h.ready, 1);

    // Advancing past the shortcut step must not announce readiness a second time.
    model.advance(Step::shortcut);
    EXPECT_EQ(model.step(), Step::tryIt);
    EXPECT_EQ(h.ready, 1) << "announced once";
}

// What the shortcut and try-it steps say on each kind of session: Parlo's own key on X11 (the
// words unchanged), the compositor's lines where only its configuration binds a key, the desktop's
// key where its shortcut serves, and that no key fires where none does yet.
TEST(WelcomeModel, TheShortcutAndTryItStepsPerSession) {
    const std::string swayLines =
        "bindsym --no-repeat F5 exec parlo ptt press\nbindsym --release F5 exec parlo ptt release";
    struct Case {
        const char* session;
        std::optional<CompositorBinding> binding;
        std::function<FiringKey(const std::string&)> firingKey;
        std::string instruction;  // the shortcut step's sentence above the lines; empty: no lines
        std::string lines;
        std::string tryIt;
    };
    // Turns a fixed answer into a firingKey callback that ignores the configured key. A FiringKey
    // pairs a key with a reason. With key F7 the try-it text says to hold F7. With an empty key,
    // the reason follows "No key for Parlo yet: " and gets a full stop.
    const auto fixed = [](FiringKey key) { return [key](const std::string&) { return key; }; };
    // The sway lines appear whether the compositor is recognised by its name or, with no name, by
    // its IPC socket path. When no firingKey is given, the try-it text falls back to holding Fn.
    const Case cases[] = {
        {"X11", std::nullopt, nullptr, "", "", "Click in the box, hold Fn, say a sentence, then let go."},
        {"sway, nothing bound", CompositorBinding::of("sway", nullptr),
         fixed({"", "bind a key to parlo ptt (see parlo ptt --help)"}),
         "Your compositor runs Parlo's shortcut. Add these lines to ~/.config/sway/config, then run swaymsg reload:",
         swayLines, "No key for Parlo yet: bind a key to parlo ptt (see parlo ptt --help)."},
        {"sway, F7 bound", CompositorBinding::of(nullptr, "/run/user/1000/sway-ipc.sock"), fixed({"F7", ""}),
         "Your compositor runs Parlo's shortcut. Add these lines to ~/.config/sway/config, then run swaymsg reload:",
         swayLines, "Click in the box, hold F7, say a sentence, then let go."},
        {"Hyprland", CompositorBinding::of("Hyprland", nullptr), nullptr,
         "Your compositor runs Parlo's shortcut. Add these lines to ~/.config/hypr/hyprland.conf:",
         "bind = , F5, exec, parlo ptt press\nbindr = , F5, exec, parlo ptt release",
         "Click in the box, hold Fn, say a sentence, then let go."},
        {"another wlroots compositor", CompositorBinding::of("river", nullptr), nullptr,
         "Your compositor runs Parlo's shortcut. In its configuration, bind a key to run the first command when the "
         "key goes down and the second when it comes up:",
         "parlo ptt press\nparlo ptt release", "Click in the box, hold Fn, say a sentence, then let go."},
        {"KDE, key given", std::nullopt, fixed({"Meta+Alt+P", ""}), "", "",
         "Click in the box, hold Meta+Alt+P, say a sentence, then let go."},
        {"KDE, no key", std::nullopt, fixed({"", "assign one in the desktop's shortcut settings"}), "", "",
         "No key for Parlo yet: assign one in the desktop's shortcut settings."},
    };
    for (const Case& c : cases) {
        Harness h;
        h.microphone = Mic::allowed;
        h.accessibility = true;
        h.binding = c.binding;
        h.firingKey = c.firingKey;
        auto& model = *h.make();
        model.advance(Step::intro);
        EXPECT_EQ(model.step(), Step::shortcut) << c.session;
        // No binding means no instruction and no lines, compared as empty strings.
        EXPECT_EQ(model.compositorBinding() ? model.compositorBinding()->instruction() : "", c.instruction)
            << c.session;
        EXPECT_EQ(model.compositorBinding() ? model.compositorBinding()->lines : "", c.lines) << c.session;
        EXPECT_EQ(model.tryInstruction(), c.tryIt) << c.session;
    }
}

// GNOME without a shortcut portal: the step offers to create the desktop's own shortcut, says that
// it toggles, and then says what came of it, with the user's hotkey handed to the desktop.
TEST(WelcomeModel, TheShortcutStepCreatesTheDesktopsShortcutWhereItHasNoPortal) {
    const std::string offer =
        "Parlo can add a keyboard shortcut to this desktop's settings that runs \"parlo ptt toggle\"; you can change "
        "its key there later. This desktop's shortcuts fire on press only, so the key starts a take and pressing it "
        "again ends it.";
    const struct {
        const char* name;
        CustomShortcut::Outcome outcome;
        std::string after;
    } cases[] = {
        {"created", {"F8", ""},
         "Done: press F8 to start a take and press it again to end it. It is listed as \"Parlo\" among the custom "
         "shortcuts in the desktop's keyboard settings."},
        {"failed", {"", "GNOME's keyboard shortcut settings are not installed"},
         "The shortcut could not be created: GNOME's keyboard shortcut settings are not installed."},
    };
    for (const auto& c : cases) {
        Harness h;
        h.microphone = Mic::allowed;
        h.accessibility = true;
        // Changed after the model is made, so the model must ask the callback each time rather
        // than remember the answer.
        bool portalAbsent = true;
        std::vector<HotkeyConfig> asked;
        h.customShortcut.offered = [&] { return portalAbsent; };
        h.customShortcut.create = [&](const HotkeyConfig& hotkey) {
            asked.push_back(hotkey);
            return c.outcome;
        };
        auto& model = *h.make();
        // The hotkey set before the step is the one handed to create, as asked shows below.
        model.settings().setShortcut({96, {"ctrl"}});
        model.advance(Step::intro);
        EXPECT_EQ(model.step(), Step::shortcut) << c.name;
        EXPECT_TRUE(model.offersCustomShortcut()) << c.name;
        EXPECT_EQ(model.customShortcutText(), offer) << c.name;
        model.createCustomShortcut();
        EXPECT_EQ(model.customShortcutText(), c.after) << c.name;
        // create ran exactly once, with exactly the user's hotkey.
        EXPECT_EQ(asked, (std::vector<HotkeyConfig>{{96, {"ctrl"}}})) << c.name;
        // A portal that turns up after all assigns the key itself.
        portalAbsent = false;
        EXPECT_FALSE(model.offersCustomShortcut()) << c.name;
    }
    // Every other session: no offer, and the button does nothing.
    Harness plain;
    auto& model = *plain.make();
    EXPECT_FALSE(model.offersCustomShortcut());
    model.createCustomShortcut();
}

// Where the compositor binds the key, the shortcut step ends by itself once the first `parlo ptt`
// call arrives, and is skipped when one already has.
TEST(WelcomeModel, TheCompositorStepEndsWhenTheFirstPttCallArrives) {
    Harness h;
    h.microphone = Mic::allowed;
    h.accessibility = true;
    h.binding = CompositorBinding::of("sway", nullptr);
    auto& model = *h.make();
    model.advance(Step::intro);
    ASSERT_EQ(model.step(), Step::shortcut);
    // The poll starts as soon as the compositor's step shows, with no button press.
    EXPECT_TRUE(model.isPolling());
    h.queue->advance(0.5);
    EXPECT_EQ(model.step(), Step::shortcut) << "no call yet";
    h.pttCalled = true;
    h.queue->advance(0.5);
    EXPECT_EQ(model.step(), Step::tryIt);
    EXPECT_FALSE(model.isPolling());
    EXPECT_EQ(h.ready, 1);

    Harness bound;
    bound.microphone = Mic::allowed;
    bound.accessibility = true;
    bound.binding = CompositorBinding::of("sway", nullptr);
    bound.pttCalled = true;
    // With a call already recorded, the intro goes straight past the shortcut step to try-it.
    bound.make()->advance(Step::intro);
    EXPECT_EQ(bound.model->step(), Step::tryIt);

    // Elsewhere the step waits for Continue.
    Harness x11;
    x11.microphone = Mic::allowed;
    x11.accessibility = true;
    x11.make()->advance(Step::intro);
    EXPECT_FALSE(x11.model->isPolling());
    // Five seconds of ticks change nothing without a binding, because no poll was queued.
    x11.queue->advance(5);
    EXPECT_EQ(x11.model->step(), Step::shortcut);
}

// The desktop answers in its own time (a consent dialog answered or cancelled, a portal that
// allows without asking): the step's missing line follows it without its button being pressed.
TEST(WelcomeModel, TheMissingLineFollowsTheDesktopWhileTheStepIsShown) {
    Harness h;
    h.microphone = Mic::allowed;
    h.missing = "the desktop is still asking";
    auto& model = *h.make();
    h.missing = "the desktop declined";  // changed before the step is reached: read again there
    model.advance(Step::intro);
    ASSERT_EQ(model.step(), Step::accessibility);
    EXPECT_EQ(model.accessibilityMissing(), "the desktop declined");
    // The accessibility step polls before any button press, so an answer the desktop gives in its
    // own time is picked up.
    EXPECT_TRUE(model.isPolling());

    h.missing = "the desktop is still asking";
    // Each tick reads the missing text again, so the line follows the desktop back to still
    // asking.
    h.queue->advance(0.5);
    EXPECT_EQ(model.accessibilityMissing(), "the desktop is still asking");
    EXPECT_EQ(h.accessibilityOpens, 0) << "nothing was asked for the user";

    h.accessibility = true;
    h.missing.clear();
    // Granted with nothing missing: the next tick moves on and stops polling.
    h.queue->advance(0.5);
    EXPECT_EQ(model.step(), Step::shortcut);
    EXPECT_FALSE(model.isPolling());
}

TEST(WelcomeModel, ADeniedMicrophoneWaitsAndOneTickCanCrossTwoSteps) {
    Harness h;
    h.answer = false;
    auto& model = *h.make();
    // The request is answered false, and the refusal reaches the model through the queue. The step
    // then stays and polls for a change made in the system settings.
    model.advance(Step::intro);
    model.allowMicrophone();
    ASSERT_TRUE(h.queue->runUntil([&] { return model.microphone() == Mic::refused; }));
    EXPECT_EQ(model.step(), Step::microphone);
    EXPECT_TRUE(model.isPolling());

    model.allowMicrophone();  // "Open System Settings"
    EXPECT_EQ(h.microphoneOpens, 1);

    h.microphone = Mic::allowed;
    h.accessibility = true;
    // One tick sees both permissions granted and moves from microphone past accessibility to
    // shortcut at once. That is why readiness fires here.
    h.queue->advance(0.5);
    EXPECT_EQ(model.step(), Step::shortcut);
    EXPECT_EQ(h.ready, 1);
}

TEST(WelcomeModel, AGrantedRequestMovesOnAndAClosedWindowIgnoresALateAnswer) {
    Harness h;
    h.answer = true;
    h.make()->advance(Step::intro);
    h.model->allowMicrophone();
    // A granted request lands on accessibility, because the harness still reports accessibility
    // off.
    ASSERT_TRUE(h.queue->runUntil([&] { return h.model->step() != Step::microphone; }));
    EXPECT_EQ(h.model->step(), Step::accessibility);

    Harness late;
    late.answer = true;
    late.make()->allowMicrophone();
    // Dropping the only owner before the queue runs leaves the queued answer with no model to act
    // on.
    late.model.reset();
    late.queue->runUntilIdle();  // the answer finds no model
    EXPECT_EQ(late.ready, 0);
}

TEST(WelcomeModel, FinishingNeedsRealTextAndCompletesEvenWhenLoginFails) {
    Harness h;
    auto& model = *h.make();
    // Only spaces, a newline and a tab: whitespace alone does not count as text.
    model.setTryText("  \n\t ");
    EXPECT_FALSE(model.canFinish());
    model.setTryText(" Hello world\n");
    EXPECT_TRUE(model.canFinish());

    // finish stores completion and calls finished even though the login item throws. The throw is
    // kept as a login problem instead of stopping the finish.
    model.finish();
    EXPECT_TRUE(h.defaults->boolForKey("welcomeCompleted"));
    EXPECT_EQ(h.finished, 1);
    EXPECT_TRUE(model.settings().loginProblem().has_value());
}

}  // namespace
}  // namespace parlo
