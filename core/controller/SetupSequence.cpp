/*
 * Drives setup across two threads. runSteps loads the configuration and prepares the recorder and
 * transcriber on the global queue, then stops at an engine error or the welcome, or checks
 * permissions. Granted Accessibility goes straight to finish; otherwise the main thread polls
 * until it is granted and sends finish back to the global queue. finish downloads missing models,
 * rejects a damaged one, warms the transcriber and hands startListening to the main queue. Every
 * queued task goes through weakCallback on the owner's lifetime and is skipped once the owner is
 * gone.
 */
#include "controller/SetupSequence.h"

#include "audio/RecordingStore.h"
#include "controller/DictationPipeline.h"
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

void SetupSequence::onMain(std::function<void(SetupSequence&)> body) {
    services_.mainQueue->async(weakCallback(owner_.lifetime(), *this, std::move(body)));
}

void SetupSequence::run() {
    // Failures here come from steps before the models and offer no retry. The empty download line
    // is the same one each finished download posts.
    try {
        runSteps();
    } catch (const std::exception& error) {
        const std::string description = error.what();
        owner_.reportError("Fatal setup error: " + description, description);
        owner_.postDownloadLine(std::nullopt, 0);
    }
}

void SetupSequence::runSteps() {
    const Config loaded = services_.loadConfig();
    owner_.setConfig(loaded);
    // The inserter asks the keyboard layout for the paste key: a main-thread service on X11.
    onMain([](SetupSequence& self) { self.owner_.renewInserter(); });
    owner_.migrateAudioDeviceUIDIfNeeded();

    // Read back from the owner after the migration step instead of reusing loaded, so later steps
    // see the owner's current configuration.
    const Config config = *owner_.config();
    services_.recorder->setPreferredDeviceID(owner_.resolveDevice(config));
    services_.recorder->setVoiceProcessingEnabled(config.isVoiceProcessingEnabled());
    // With an effective limit of zero no takes are kept, so all but the failed take are deleted
    // now.
    if (Config::effectiveMaxRecordings(config.maxRecordings) == 0) RecordingStore::deleteAllButFailedTake();
    owner_.setTranscriber(DictationPipeline::makeTranscriber(config));
    onMain([](SetupSequence& self) { self.owner_.connectMenu(); });

    // Without the engine, setup ends here with the error, and no retry is offered.
    if (!services_.speech.engineAvailable()) {
        const std::string message = TranscriberError::whisperNotFound().what();
        owner_.reportError("Error: " + message, message);
        return;
    }

    const bool welcomeCompleted =
        !services_.userDefaults || services_.userDefaults->boolForKey(UserDefaults::welcomeCompletedKey);
    if (!welcomeCompleted) {
        onMain([](SetupSequence& self) { self.services_.showWelcome(); });
        return;
    }

    const PermissionOperations& permissions = services_.permissions;
    // A missing didUpgrade counts as no upgrade. isAccessibilityTrusted is called without a check
    // and must be set.
    const bool upgraded = permissions.didUpgrade && permissions.didUpgrade();
    // After an upgrade without trust, the stale system entry is reset. On success the new version
    // is recorded, and this thread pauses one second before the permission is read again.
    if (!permissions.isAccessibilityTrusted() && upgraded) {
        owner_.say("Accessibility: version changed and permission is not granted; resetting stale entry...");
        if (permissions.resetAccessibility && permissions.resetAccessibility()) {
            if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
            services_.sleep(1.0);
        } else {
            owner_.say(PlatformTerms::current().accessibilityResetFailedLine);
        }
    }
    // Asked before Accessibility is read again; it may block this global-queue thread until the
    // user answers.
    if (permissions.ensureMicrophone) permissions.ensureMicrophone();
    if (permissions.isAccessibilityTrusted()) {
        owner_.say("Accessibility: granted");
        if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
        // Called directly, since this already runs on the global queue.
        finishOfferingRetry();
        return;
    }
    owner_.say("Accessibility: not granted");
    owner_.say("Waiting for Accessibility permission...");
    // The status item, the prompt and the polling timer belong to the main thread, so the rest of
    // the wait moves there.
    onMain([](SetupSequence& self) {
        self.owner_.setState(StatusBarState::waitingForPermission());
        self.owner_.buildMenu();
        const PermissionOperations& ops = self.services_.permissions;
        if (ops.promptForAccessibility) ops.promptForAccessibility();
        if (ops.openAccessibilitySettings) ops.openAccessibilitySettings();
        self.startAccessibilityPolling();
    });
}

void SetupSequence::finish() {
    const Config config = *owner_.config();
    const SpeechEngineOperations& speech = services_.speech;

    // A model that is not found is downloaded and then looked up again below. A download that
    // throws reaches finishOfferingRetry, which offers Try again.
    if (!speech.findModel(config.modelSize)) {
        owner_.postDownloadStart(speechModelDownloadText);
        owner_.say(speechModelDownloadText);
        speech.downloadModel(config.modelSize, owner_.downloadProgress(speechModelDownloadText));
        owner_.postDownloadLine(std::nullopt, 0);
    }

    // Checked on every run, not only after a download, so a damaged copy already on disk also
    // stops setup here. Nothing throws, so no retry is offered.
    if (const auto model = speech.findModel(config.modelSize); model && !speech.isValidModel(*model)) {
        const std::string message =
            "The speech model file is damaged. Pick the model again in the Parlo menu to download a fresh copy.";
        owner_.reportError("Error: " + message, message);
        return;
    }

    if (config.isVADEnabled() && !speech.vadModelAvailable()) {
        owner_.postDownloadStart(pauseDetectorDownloadText);
        speech.downloadVAD(owner_.downloadProgress(pauseDetectorDownloadText));
        owner_.postDownloadLine(std::nullopt, 0);
    }

    // Loaded and warm before "Ready.": the first dictation then waits no longer than any other.
    if (const auto transcriber = owner_.transcriberSnapshot(); transcriber && speech.prewarm) speech.prewarm(*transcriber);
    onMain([](SetupSequence& self) { self.startListening(); });
}

void SetupSequence::startListening() {
    // Falls back on the defaults when no configuration was loaded.
    const Config config = owner_.config().value_or(Config::defaultConfig());
    owner_.listen(config);
    owner_.setState(StatusBarState::idle());
    owner_.buildMenu();
    owner_.say(std::string(AppIdentity::name) + " " + std::string(BuildInfo::version));
    owner_.say("Hotkey: " + config.hotkeySummary());
    owner_.say("Model: " + config.modelSize);
    // With whenHotkeyReady set, "Ready." waits for its call, and comes only while the owner lives;
    // otherwise it is said at once.
    if (const auto& whenHotkeyReady = services_.whenHotkeyReady)
        whenHotkeyReady(weakCallback(owner_.lifetime(), *this, [](SetupSequence& self) { self.owner_.say("Ready."); }));
    else
        owner_.say("Ready.");
    services_.recorder->prepare();
}

void SetupSequence::continueAfterWelcome() {
    const PermissionOperations& permissions = services_.permissions;
    // After the welcome, the version is recorded and the models are fetched without the
    // Accessibility checks runSteps makes.
    if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
    finishInBackground();
}

// --- waiting for Accessibility (main thread) ---

void SetupSequence::startAccessibilityPolling() {
    // A call while a timer exists does nothing, so only one timer polls.
    if (accessibilityPollTimer_) return;
    accessibilityPollTimer_ = services_.mainQueue->scheduleRepeating(
        MainQueue::Duration(accessibilityPollInterval),
        weakCallback(owner_.lifetime(), *this, [](SetupSequence& self) { self.resumeWhenAccessibilityGranted(); }));
    // Checked once right away, so a permission already granted does not wait a full interval.
    resumeWhenAccessibilityGranted();
}

void SetupSequence::stopAccessibilityPolling() {
    if (!accessibilityPollTimer_) return;
    // The timer is invalidated before its pointer is dropped, so it stops firing even if something
    // else still holds it.
    accessibilityPollTimer_->invalidate();
    accessibilityPollTimer_.reset();
}

void SetupSequence::resumeWhenAccessibilityGranted() {
    const PermissionOperations& permissions = services_.permissions;
    // Each tick returns here until trust is granted. The first trusted check stops the timer
    // before finishing, so later ticks do not start finish again.
    if (!permissions.isAccessibilityTrusted()) return;
    stopAccessibilityPolling();
    owner_.say("Accessibility: granted");
    if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
    finishInBackground();
}

void SetupSequence::finishInBackground() {
    // finish may download and block, so it runs on the global queue rather than the main thread.
    services_.globalQueue->async(
        weakCallback(owner_.lifetime(), *this, [](SetupSequence& self) { self.finishOfferingRetry(); }));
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
        // offerTryAgain is main-thread only, so it is posted there. The retry is bound weakly to
        // the owner as well and starts finishInBackground anew.
        onMain([](SetupSequence& self) {
            self.owner_.offerTryAgain(
                weakCallback(self.owner_.lifetime(), self, [](SetupSequence& again) { again.finishInBackground(); }));
        });
    }
}

}  // namespace parlo
