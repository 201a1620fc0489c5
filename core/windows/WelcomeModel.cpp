/*
 * Drives the first-run flow. advance picks the next step from the one just left and the current
 * permission answers. allowMicrophone and allowAccessibility either move on or send the user to
 * the system settings and start a repeating poll on the main queue. The poll's body,
 * checkPermissions, re-reads both permissions and advances once the current step's condition
 * holds. Polling stops on reaching the shortcut or try step, unless a compositor binding waits for
 * `parlo ptt`. finish turns on start at login, records the welcome as completed and reports.
 */
#include "windows/WelcomeModel.h"

#include "keys/ShortcutFormatter.h"
#include "windows/SessionAutostart.h"

#include <cstdlib>

#include "ports/WeakCallback.h"

namespace parlo {

WelcomeModel::Permissions WelcomeModel::Permissions::system(std::shared_ptr<PermissionServices> services) {
    Permissions permissions;
    permissions.microphoneState = [services] {
        switch (services->microphoneAuthorization()) {
        case MicrophoneAuthorization::authorized:
            return MicrophoneState::allowed;
        case MicrophoneAuthorization::notDetermined:
            return MicrophoneState::notAsked;
        case MicrophoneAuthorization::denied:
            // Denied, and any value the switch does not name, fall through to refused.
            break;
        }
        return MicrophoneState::refused;
    };
    permissions.requestMicrophone = [services](std::function<void(bool)> completion) {
        services->requestMicrophoneAccess(std::move(completion));
    };
    permissions.accessibilityState = [services] { return services->isAccessibilityTrusted(); };
    // These two texts are read once, here, unlike the state functions, which are asked afresh on
    // every call.
    permissions.accessibilityExplanation = services->accessibilityExplanation();
    permissions.accessibilityAction = services->accessibilityAction();
    permissions.accessibilityMissing = [services] { return services->accessibilityMissing(); };
    permissions.openAccessibilitySettings = [services] {
        services->promptForAccessibility();
        services->openURL(services->accessibilitySettingsURL());
    };
    permissions.openMicrophoneSettings = [services] {
        const std::string url = services->microphoneSettingsURL();
        // An empty URL opens nothing.
        if (!url.empty()) services->openURL(url);
    };
    return permissions;
}

std::shared_ptr<WelcomeModel> WelcomeModel::create(Dependencies dependencies) {
    return std::make_shared<WelcomeModel>(Private{}, std::move(dependencies));
}

WelcomeModel::WelcomeModel(Private, Dependencies dependencies) : deps_(std::move(dependencies)) {
    // Both permissions are read before the first advance, so already-granted steps can be skipped.
    microphone_ = deps_.permissions.microphoneState();
    readAccessibility();
}

void WelcomeModel::readAccessibility() {
    accessibilityAllowed_ = deps_.permissions.accessibilityState();
    // Without accessibilityMissing the line is empty.
    accessibilityMissing_ = deps_.permissions.accessibilityMissing ? deps_.permissions.accessibilityMissing() : "";
}

// Invalidates the poll timer so it does not keep repeating after the model is gone.
WelcomeModel::~WelcomeModel() { stopPolling(); }

bool WelcomeModel::canFinish() const {
    // For example, " \n" cannot finish, but " a" can.
    return tryText_.find_first_not_of(" \t\n\r\v\f") != std::string::npos;
}

bool WelcomeModel::pttHeard() const { return deps_.pttCalled && deps_.pttCalled(); }

std::string WelcomeModel::tryInstruction() const {
    const std::string configured = ShortcutFormatter::display(settings().shortcut());
    // Without firingKey, the configured shortcut's display text is taken as the key, with nothing
    // missing.
    const FiringKey key = deps_.firingKey ? deps_.firingKey(configured) : FiringKey{configured, {}};
    if (!key.fires()) return "No key for Parlo yet: " + key.missing + ".";
    return "Click in the box, hold " + key.key + ", say a sentence, then let go.";
}

std::string WelcomeModel::whereParloLives() const {
    return SessionAutostart::whereParloLives(std::getenv("XDG_CURRENT_DESKTOP"));
}

void WelcomeModel::advance(Step from) {
    // The desktop may have answered since the last look (KWin allows without asking).
    readAccessibility();
    Step next = Step::tryIt;
    switch (from) {
    case Step::intro:
        if (microphone_ != MicrophoneState::allowed) next = Step::microphone;
        else next = accessibilityAllowed_ ? Step::shortcut : Step::accessibility;
        break;
    case Step::microphone:
        next = accessibilityAllowed_ ? Step::shortcut : Step::accessibility;
        break;
    case Step::accessibility:
        next = Step::shortcut;
        break;
    case Step::shortcut:
    case Step::tryIt:
        next = Step::tryIt;
        break;
    }
    // A key the compositor already sends needs no binding.
    if (next == Step::shortcut && waitsForPtt() && pttHeard()) next = Step::tryIt;
    step_ = next;
    // Reaching shortcut or tryIt ends the permission steps. permissionsReady fires only the first
    // time, however often advance reaches here.
    if (next == Step::shortcut || next == Step::tryIt) {
        // Stopping first means a poll left from a permission step never carries into the shortcut
        // step. startPolling below returns early while a timer exists.
        stopPolling();
        waitingForAccessibility_ = false;
        publish();
        if (!announcedPermissions_) {
            announcedPermissions_ = true;
            if (deps_.permissionsReady) deps_.permissionsReady();
        }
        // The step ends by itself once the new binding's key reaches Parlo.
        if (step_ == Step::shortcut && waitsForPtt()) startPolling();
        return;
    }
    // The missing line follows the desktop's answers, whether or not the step's button was pressed.
    if (next == Step::accessibility) startPolling();
    publish();
}

void WelcomeModel::allowMicrophone() {
    switch (microphone_) {
    case MicrophoneState::notAsked: {
        // The answer holds the model weakly. Granted moves on; refused polls, so a grant made
        // later in the settings is still noticed.
        auto answer = weakCallback(weak_from_this(), [](WelcomeModel& self, bool granted) {
            self.microphone_ = granted ? MicrophoneState::allowed : MicrophoneState::refused;
            self.publish();
            if (granted) self.advance(Step::microphone);
            else self.startPolling();
        });
        // The answer may come on any thread, so it is posted to the main queue before it touches
        // the model.
        deps_.permissions.requestMicrophone([queue = deps_.mainQueue, answer](bool granted) mutable {
            queue->async([answer, granted]() mutable { answer(granted); });
        });
        break;
    }
    case MicrophoneState::allowed:
        advance(Step::microphone);
        break;
    // A refusal cannot be asked again here, so the user is sent to the settings and the poll
    // watches for the change.
    case MicrophoneState::refused:
        deps_.permissions.openMicrophoneSettings();
        startPolling();
        break;
    }
}

void WelcomeModel::allowAccessibility() {
    // Asked afresh: if it is already allowed, the step is skipped without opening anything.
    if (deps_.permissions.accessibilityState()) {
        accessibilityAllowed_ = true;
        advance(Step::accessibility);
        return;
    }
    waitingForAccessibility_ = true;
    // Published before opening the settings, so the window shows it is waiting.
    publish();
    deps_.permissions.openAccessibilitySettings();
    startPolling();
}

void WelcomeModel::startPolling() {
    // Repeated calls do not stack timers; at most one poll runs.
    if (pollTimer_) return;
    pollTimer_ = deps_.mainQueue->scheduleRepeating(
        MainQueue::Duration(pollInterval),
        weakCallback(weak_from_this(), [](WelcomeModel& self) { self.checkPermissions(); }));
}

void WelcomeModel::stopPolling() {
    if (pollTimer_) pollTimer_->invalidate();
    pollTimer_.reset();
}

void WelcomeModel::checkPermissions() {
    microphone_ = deps_.permissions.microphoneState();
    readAccessibility();
    publish();
    // Each check reads step_ as the previous advance left it, so one tick can move through more
    // than one step.
    if (step_ == Step::microphone && microphone_ == MicrophoneState::allowed) advance(Step::microphone);
    if (step_ == Step::accessibility && accessibilityAllowed_) advance(Step::accessibility);
    // pttHeard is false without pttCalled, so this only ends a shortcut step that waits on a
    // compositor binding.
    if (step_ == Step::shortcut && pttHeard()) advance(Step::shortcut);
}

void WelcomeModel::finish() {
    stopPolling();
    // A failure to enable start at login shows as the settings model's loginProblem; finishing
    // goes on regardless.
    deps_.settings->setStartAtLogin(true);
    if (deps_.defaults) deps_.defaults->setBool(UserDefaults::welcomeCompletedKey, true);
    if (deps_.finished) deps_.finished();
}

void WelcomeModel::setTryText(std::string text) {
    // Unchanged text publishes nothing.
    if (text == tryText_) return;
    tryText_ = std::move(text);
    publish();
}

bool WelcomeModel::offersCustomShortcut() const {
    // create must also exist, and offered is asked only when both are set.
    return deps_.customShortcut.offered && deps_.customShortcut.create && deps_.customShortcut.offered();
}

std::string WelcomeModel::customShortcutText() const {
    // With no outcome yet, the text explains the button. Afterwards it shows the error or the key
    // that was created.
    if (!customShortcutOutcome_)
        return "Parlo can add a keyboard shortcut to this desktop's settings that runs \"parlo ptt toggle\"; you can "
               "change its key there later. This desktop's shortcuts fire on press only, so the key starts a take "
               "and pressing it again ends it.";
    if (!customShortcutOutcome_->error.empty())
        return "The shortcut could not be created: " + customShortcutOutcome_->error + ".";
    return "Done: press " + customShortcutOutcome_->key + " to start a take and press it again to end it. It is listed "
           "as \"Parlo\" among the custom shortcuts in the desktop's keyboard settings.";
}

void WelcomeModel::createCustomShortcut() {
    if (!offersCustomShortcut()) return;
    // A new press replaces the earlier outcome.
    customShortcutOutcome_ = deps_.customShortcut.create(settings().shortcut());
    publish();
}

void WelcomeModel::showHelp() {
    // Only ever set to true here.
    showingHelp_ = true;
    publish();
}

}  // namespace parlo
