#pragma once

#include "ports/FiringKey.h"
#include "ports/MainQueue.h"
#include "ports/PermissionServices.h"
#include "ports/UserDefaults.h"
#include "windows/CompositorBinding.h"
#include "windows/CustomShortcut.h"
#include "windows/ObservableObject.h"
#include "windows/SettingsModel.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlo {

// The first-run flow: introduction, microphone, Accessibility, shortcut, a try. Steps already
// satisfied are skipped and there is no way back. While a permission is outstanding a half-second
// poll notices it being granted elsewhere. Main thread only; the poll and the microphone answer
// hold the model weakly.
class WelcomeModel : public ObservableObject, public std::enable_shared_from_this<WelcomeModel> {
public:
    enum class Step { intro = 0, microphone, accessibility, shortcut, tryIt };
    static constexpr std::array<Step, 5> allSteps{Step::intro, Step::microphone, Step::accessibility,
                                                  Step::shortcut, Step::tryIt};
    enum class MicrophoneState { notAsked, allowed, refused };

    static constexpr double pollInterval = 0.5;

    // The permission questions and the places the user is sent to.
    struct Permissions {
        std::function<MicrophoneState()> microphoneState;
        // Asks; the answer arrives on any thread.
        std::function<void(std::function<void(bool granted)>)> requestMicrophone;
        std::function<bool()> accessibilityState;
        std::function<std::string()> accessibilityMissing;  // none: nothing more to say
        std::function<void()> openAccessibilitySettings;
        std::function<void()> openMicrophoneSettings;
        std::string accessibilityExplanation;  // empty: the platform's usual sentence
        std::string accessibilityAction;       // the step's button; empty: the platform's usual label

        // The platform's answers: its microphone authorisation and Accessibility test, and its
        // settings pages (on Linux, the help that says what to do).
        static Permissions system(std::shared_ptr<PermissionServices> services);
    };

    struct Dependencies {
        std::shared_ptr<SettingsModel> settings;  // required
        Permissions permissions;                  // required
        std::function<void()> permissionsReady;
        std::function<void()> finished;
        std::shared_ptr<UserDefaults> defaults;  // none: the flag is not kept
        std::shared_ptr<MainQueue> mainQueue;    // required: the poll and the microphone answer
        // Where only the compositor's configuration can bind the key: the lines the shortcut step
        // shows instead of recording one, and whether `parlo ptt` has been called, which ends it.
        std::optional<CompositorBinding> compositorBinding;
        std::function<bool()> pttCalled;
        // The key that starts a take, given Parlo's own setting as displayed; null: that setting.
        std::function<FiringKey(const std::string& configured)> firingKey;
        // Where the step creates the desktop's own shortcut for the user instead.
        CustomShortcut customShortcut;
    };

    static std::shared_ptr<WelcomeModel> create(Dependencies dependencies);
    ~WelcomeModel() override;

    // --- published properties ---
    Step step() const { return step_; }
    MicrophoneState microphone() const { return microphone_; }
    bool accessibilityAllowed() const { return accessibilityAllowed_; }
    bool waitingForAccessibility() const { return waitingForAccessibility_; }
    const std::string& accessibilityExplanation() const { return deps_.permissions.accessibilityExplanation; }
    const std::string& accessibilityAction() const { return deps_.permissions.accessibilityAction; }
    // What the desktop still lacks for Parlo to type, in words; empty when nothing or unknown.
    const std::string& accessibilityMissing() const { return accessibilityMissing_; }
    const std::string& tryText() const { return tryText_; }
    const std::optional<CompositorBinding>& compositorBinding() const { return deps_.compositorBinding; }
    // A key bound in the compositor has reached Parlo.
    bool pttHeard() const;
    // The try-it step's instruction, naming the key that fires, or that none does yet.
    std::string tryInstruction() const;
    // The closing line: where Parlo lives, and how it starts at login on this session.
    std::string whereParloLives() const;
    bool showingHelp() const { return showingHelp_; }
    // The shortcut step offers to create the desktop's own shortcut (its button: "Create the Shortcut").
    bool offersCustomShortcut() const;
    // What the step says of it: what the button does, then what came of pressing it.
    std::string customShortcutText() const;

    SettingsModel& settings() const { return *deps_.settings; }
    // The try box holds more than white space.
    bool canFinish() const;
    bool isPolling() const { return pollTimer_ != nullptr; }

    void advance(Step from);
    void allowMicrophone();
    void allowAccessibility();
    void finish();
    void checkPermissions();
    void readAccessibility();
    // What the view edits: the try box and the "Nothing appeared?" link.
    void setTryText(std::string text);
    void showHelp();
    void createCustomShortcut();

private:
    struct Private {};

public:
    WelcomeModel(Private, Dependencies dependencies);

private:
    void startPolling();
    bool waitsForPtt() const { return deps_.compositorBinding && deps_.pttCalled; }
    void stopPolling();

    Dependencies deps_;
    Step step_ = Step::intro;
    MicrophoneState microphone_ = MicrophoneState::notAsked;
    bool accessibilityAllowed_ = false;
    bool waitingForAccessibility_ = false;
    std::string accessibilityMissing_;
    std::string tryText_;
    bool showingHelp_ = false;
    std::optional<CustomShortcut::Outcome> customShortcutOutcome_;
    std::shared_ptr<Timer> pollTimer_;
    bool announcedPermissions_ = false;
};

}  // namespace parlo
