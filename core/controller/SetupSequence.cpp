#include "controller/SetupSequence.h"

#include "controller/AppDelegate.h"
#include "audio/RecordingStore.h"
#include "identity/AppIdentity.h"
#include "identity/BuildInfo.h"
#include "identity/PlatformTerms.h"
#include "ports/WeakCallback.h"
#include "speech/TranscriberError.h"

#include <exception>

namespace parlo {

namespace {

constexpr double accessibilityPollInterval = 0.5;

}  // namespace

void SetupSequence::run() {
    try {
        runSteps();
    } catch (const std::exception& error) {
        const std::string description = error.what();
        owner_.reportError("Fatal setup error: " + description, description);
        owner_.postDownloadLine(std::nullopt, 0);
    }
}

void SetupSequence::runSteps() {
    AppDelegate& owner = owner_;
    const AppDelegate::Environment& env = owner.env_;
    const Config loaded = env.configFile.load();
    owner.setConfig(loaded);
    // The inserter asks the keyboard layout for the paste key: a main-thread service on X11.
    owner.onMain([](AppDelegate& self) {
        auto inserter = self.env_.desktop.makeTextInserter();
        std::lock_guard lock(self.mutex_);
        self.inserter_ = std::move(inserter);
    });
    owner.migrateAudioDeviceUIDIfNeeded();

    const Config config = *owner.config();
    owner.recorder_->setPreferredDeviceID(owner.resolveDevice(config));
    owner.recorder_->setVoiceProcessingEnabled(config.isVoiceProcessingEnabled());
    if (Config::effectiveMaxRecordings(config.maxRecordings) == 0) RecordingStore::deleteAllButFailedTake();
    owner.setTranscriber(DictationPipeline::makeTranscriber(config));
    owner.onMain([](AppDelegate& self) {
        if (self.statusBar_) {
            self.statusBar_->setReprocessHandler(
                weakCallback(self.weak_from_this(), [](AppDelegate& delegate, const std::filesystem::path& url) {
                    delegate.reprocess(url);
                }));
        }
        self.buildMenu();
    });

    if (!env.speech.engineAvailable()) {
        const std::string message = TranscriberError::whisperNotFound().what();
        owner.reportError("Error: " + message, message);
        return;
    }

    const bool welcomeCompleted =
        !env.views.userDefaults || env.views.userDefaults->boolForKey(UserDefaults::welcomeCompletedKey);
    if (!welcomeCompleted) {
        owner.onMain([](AppDelegate& self) { self.env_.views.windowCoordinator->showWelcome(); });
        return;
    }

    const PermissionOperations& permissions = env.desktop.permissions;
    const bool upgraded = permissions.didUpgrade && permissions.didUpgrade();
    if (!permissions.isAccessibilityTrusted() && upgraded) {
        owner.say("Accessibility: version changed and permission is not granted; resetting stale entry...");
        if (permissions.resetAccessibility && permissions.resetAccessibility()) {
            if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
            env.system.sleep(1.0);
        } else {
            owner.say(PlatformTerms::current().accessibilityResetFailedLine);
        }
    }
    if (permissions.ensureMicrophone) permissions.ensureMicrophone();
    if (permissions.isAccessibilityTrusted()) {
        owner.say("Accessibility: granted");
        if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
        finishOfferingRetry();
        return;
    }
    owner.say("Accessibility: not granted");
    owner.say("Waiting for Accessibility permission...");
    owner.onMain([](AppDelegate& self) {
        self.setState(StatusBarState::waitingForPermission());
        self.buildMenu();
        const PermissionOperations& ops = self.env_.desktop.permissions;
        if (ops.promptForAccessibility) ops.promptForAccessibility();
        if (ops.openAccessibilitySettings) ops.openAccessibilitySettings();
        self.setup_.startAccessibilityPolling();
    });
}

void SetupSequence::finish() {
    AppDelegate& owner = owner_;
    const Config config = *owner.config();
    const SpeechEngineOperations& speech = owner.env_.speech;

    if (!speech.findModel(config.modelSize)) {
        owner.postDownloadStart(AppDelegate::speechModelDownloadText);
        owner.say(AppDelegate::speechModelDownloadText);
        speech.downloadModel(config.modelSize, owner.downloadProgress(AppDelegate::speechModelDownloadText));
        owner.postDownloadLine(std::nullopt, 0);
    }

    if (const auto model = speech.findModel(config.modelSize); model && !speech.isValidModel(*model)) {
        const std::string message =
            "The speech model file is damaged. Pick the model again in the Parlo menu to download a fresh copy.";
        owner.reportError("Error: " + message, message);
        return;
    }

    if (config.isVADEnabled() && !speech.vadModelAvailable()) {
        owner.postDownloadStart(AppDelegate::pauseDetectorDownloadText);
        speech.downloadVAD(owner.downloadProgress(AppDelegate::pauseDetectorDownloadText));
        owner.postDownloadLine(std::nullopt, 0);
    }

    // Loaded and warm before "Ready.": the first dictation then waits no longer than any other.
    if (const auto transcriber = owner.transcriberSnapshot(); transcriber && speech.prewarm) speech.prewarm(*transcriber);
    owner.onMain([](AppDelegate& self) { self.setup_.startListening(); });
}

void SetupSequence::startListening() {
    AppDelegate& owner = owner_;
    const Config config = owner.config().value_or(Config::defaultConfig());
    owner.pipeline_.listen(config);
    owner.isReady_ = true;
    owner.setState(StatusBarState::idle());
    owner.buildMenu();
    owner.say(std::string(AppIdentity::name) + " " + std::string(BuildInfo::version));
    owner.say("Hotkey: " + config.hotkeySummary());
    owner.say("Model: " + config.modelSize);
    if (const auto& whenHotkeyReady = owner.env_.desktop.whenHotkeyReady)
        whenHotkeyReady(weakCallback(owner.weak_from_this(), [](AppDelegate& self) { self.say("Ready."); }));
    else
        owner.say("Ready.");
    owner.recorder_->prepare();
}

void SetupSequence::continueAfterWelcome() {
    const PermissionOperations& permissions = owner_.env_.desktop.permissions;
    if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
    finishInBackground();
}

// --- waiting for Accessibility (main thread) ---

void SetupSequence::startAccessibilityPolling() {
    if (accessibilityPollTimer_) return;
    accessibilityPollTimer_ = owner_.env_.system.mainQueue->scheduleRepeating(
        MainQueue::Duration(accessibilityPollInterval),
        weakCallback(owner_.weak_from_this(), [](AppDelegate& self) { self.setup_.resumeWhenAccessibilityGranted(); }));
    resumeWhenAccessibilityGranted();
}

void SetupSequence::stopAccessibilityPolling() {
    if (!accessibilityPollTimer_) return;
    accessibilityPollTimer_->invalidate();
    accessibilityPollTimer_.reset();
}

void SetupSequence::resumeWhenAccessibilityGranted() {
    const PermissionOperations& permissions = owner_.env_.desktop.permissions;
    if (!permissions.isAccessibilityTrusted()) return;
    stopAccessibilityPolling();
    owner_.say("Accessibility: granted");
    if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
    finishInBackground();
}

void SetupSequence::finishInBackground() {
    owner_.env_.system.globalQueue->async(
        weakCallback(owner_.weak_from_this(), [](AppDelegate& self) { self.setup_.finishOfferingRetry(); }));
}

// A failure shows in the status item with a way to try again (a download that broke off mostly
// works the next time): it would otherwise stay on "downloading" with no way out but a restart.
void SetupSequence::finishOfferingRetry() {
    try {
        finish();
    } catch (const std::exception& error) {
        const std::string description = error.what();
        owner_.reportError("Fatal setup error: " + description, description);
        owner_.postDownloadLine(std::nullopt, 0);
        owner_.onMain([](AppDelegate& self) {
            if (!self.statusBar_) return;
            self.statusBar_->offerTryAgain(
                weakCallback(self.weak_from_this(), [](AppDelegate& again) { again.setup_.finishInBackground(); }));
        });
    }
}

}  // namespace parlo
