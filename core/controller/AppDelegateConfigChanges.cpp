// Run-time configuration changes, the one-time device-setting move, and sleep and wake.
#include "controller/AppDelegate.h"

#include "audio/AudioDeviceManager.h"
#include "ports/WeakCallback.h"

#include <exception>

namespace parlo {

// When the pipeline is not listening yet, only the stored config and the menu change. Once
// listening, the change is applied in place: the recorder is retargeted, the transcriber and
// inserter are rebuilt, the hotkeys are reinstalled, and any missing speech model or pause
// detector is fetched in the background.
void AppDelegate::applyConfigChange(const Config& config) {
    if (!pipeline_.isListening()) {
        // Setup, still under way or stopped at an error, continues with what is stored here.
        setConfig(config);
        buildMenu();
        return;
    }
    // Read before anything changes state, so a download already shown in the status bar is not
    // started a second time at the end.
    const bool wasDownloading = statusBar_ && statusBar_->state().kind == StatusBarState::Kind::downloading;
    const std::optional<AudioObjectID> device = resolveDevice(config);
    const bool modelMissing = !env_.speech.findModel(config.modelSize);
    // Holds the previous transcriber's model only when the new one is missing and the old one is
    // still found on disk. Example: switching from "base" (on disk) to "large" (missing) gives
    // "base".
    const std::optional<std::string> modelOnDisk = modelMissing ? modelInUse() : std::nullopt;
    setConfig(config);
    recorder_->setPreferredDeviceID(device);
    recorder_->setVoiceProcessingEnabled(config.isVoiceProcessingEnabled());
    // Called after the device and voice processing are set, so the preparation uses both.
    recorder_->prepare();
    {
        // Until the chosen model is on disk, dictations use the one they used so far rather than fail.
        Config dictation = config;
        if (modelOnDisk) dictation.modelSize = *modelOnDisk;
        // Both objects are built before the lock is taken, so the lock is held only for the two
        // moves.
        auto transcriber = DictationPipeline::makeTranscriber(dictation);
        auto inserter = env_.desktop.makeTextInserter();
        std::lock_guard lock(mutex_);
        transcriber_ = std::move(transcriber);
        inserter_ = std::move(inserter);
    }
    if (modelOnDisk) say("Dictating with the model " + *modelOnDisk + " until " + config.modelSize + " is downloaded.");
    // Stops the old hotkey managers and installs one for each hotkey in the new config.
    pipeline_.listen(config);

    const bool vadMissing = config.isVADEnabled() && !env_.speech.vadModelAvailable();
    // The download runs only when none is already shown, and only for what this config lacks.
    if (!wasDownloading && (modelMissing || vadMissing)) startBackgroundDownload(config, modelMissing, vadMissing);
    buildMenu();
    say("Config updated: lang=" + config.language + " model=" + config.modelSize +
        " hotkey=" + config.hotkeySummary());
}

// Reads the file afresh and sends it down the same path as any other change.
void AppDelegate::reloadConfig() { applyConfigChange(env_.configFile.load()); }

// Sets the downloading state and its first progress line on the calling thread, then runs the
// downloads on the global queue. The task is bound through weakCallback, so it holds the
// controller only weakly.
void AppDelegate::startBackgroundDownload(const Config& config, bool modelMissing, bool vadMissing) {
    setState(StatusBarState::downloading());
    if (statusBar_)
        statusBar_->updateDownloadProgress(
            modelMissing ? speechModelDownloadText : pauseDetectorDownloadText, 0);
    env_.system.globalQueue->async(weakCallback(weak_from_this(), [config, modelMissing, vadMissing](AppDelegate& self) {
        self.downloadMissingModels(config, modelMissing, vadMissing);
    }));
}

// Runs off the main thread. The model comes first, then the pause detector. If the model download
// throws, the detector is not tried and the error is reported instead.
void AppDelegate::downloadMissingModels(const Config& config, bool modelMissing, bool vadMissing) {
    try {
        if (modelMissing) env_.speech.downloadModel(config.modelSize, downloadProgress(speechModelDownloadText));
        if (vadMissing) {
            // Restarts the progress line at zero under the detector's text, since the line would
            // otherwise keep the model's text.
            postDownloadLine(pauseDetectorDownloadText, 0);
            env_.speech.downloadVAD(downloadProgress(pauseDetectorDownloadText));
        }
        // Only the model name is captured. useDownloadedModel checks it against the config current
        // on the main thread, so a model switch made during the download is respected.
        onMain([modelSize = config.modelSize](AppDelegate& self) {
            self.useDownloadedModel(modelSize);
            // A dictation under way keeps its own state.
            if (self.statusBar_ && self.statusBar_->state().kind == StatusBarState::Kind::downloading)
                self.setState(StatusBarState::idle());
        });
        postDownloadLine(std::nullopt, 0);
    } catch (const std::exception& error) {
        const std::string description = error.what();
        reportError("Error downloading model: " + description, description);
    }
}

// Gives nullopt when there is no transcriber or when its model is no longer found.
// applyConfigChange then builds with the newly chosen model.
std::optional<std::string> AppDelegate::modelInUse() const {
    const std::shared_ptr<Transcriber> current = transcriberSnapshot();
    if (!current || !env_.speech.findModel(current->modelSize())) return std::nullopt;
    return current->modelSize();
}

// Returns early when there is no config, when the config now names another model, when there is no
// transcriber yet, or when the transcriber already uses this model. Example: "large" finishes
// while dictating with "base" and the config still says "large", so the transcriber is rebuilt.
void AppDelegate::useDownloadedModel(const std::string& modelSize) {
    const std::optional<Config> current = config();
    const std::shared_ptr<Transcriber> transcriber = transcriberSnapshot();
    if (!current || current->modelSize != modelSize || !transcriber || transcriber->modelSize() == modelSize) return;
    // Built from the config current now rather than the one from when the download began, so
    // settings changed in the meantime apply too.
    setTranscriber(DictationPipeline::makeTranscriber(*current));
    say("Model: " + modelSize);
    pipeline_.prewarm();
}

// Acts only when the config has a numeric device ID but no UID. If the device cannot be looked up,
// nothing changes.
void AppDelegate::migrateAudioDeviceUIDIfNeeded() {
    const std::optional<Config> current = config();
    if (!current || current->audioInputDeviceUID || !current->audioInputDeviceID) return;
    const std::optional<std::string> uid =
        AudioDeviceManager::getDeviceUID(*env_.audio.hardware, *current->audioInputDeviceID);
    if (!uid) return;
    Config moved = *current;
    moved.audioInputDeviceUID = uid;
    // Memory is updated first, so this run uses the UID even if the disk write throws.
    setConfig(moved);
    try {
        // Under the file's lock, so a command or window saving at the same moment loses nothing.
        env_.configFile.update([&uid](Config& onDisk) {
            // A UID already written to disk in the meantime is kept over this one.
            if (!onDisk.audioInputDeviceUID) onDisk.audioInputDeviceUID = uid;
        });
    } catch (const std::exception&) {
        // Tried again at the next launch.
    }
}

// A non-empty token list means the observers are registered already, so a second call adds
// nothing. Without powerEvents nothing is registered. Both callbacks hold the controller weakly.
void AppDelegate::registerSleepWakeObservers() {
    const std::shared_ptr<PowerEvents>& powerEvents = env_.system.powerEvents;
    if (!sleepWakeObservers_.empty() || !powerEvents) return;
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    sleepWakeObservers_.push_back(powerEvents->addObserver(
        PowerEvents::Event::willSleep, weakCallback(weak, [](AppDelegate& self) { self.handleSystemWillSleep(); })));
    sleepWakeObservers_.push_back(powerEvents->addObserver(
        PowerEvents::Event::didWake, weakCallback(weak, [](AppDelegate& self) { self.handleSystemDidWake(); })));
}

// The tokens are removed only when powerEvents exists, but the list is cleared either way, so a
// later register call works again.
void AppDelegate::unregisterSleepWakeObservers() {
    if (const auto& powerEvents = env_.system.powerEvents)
        for (const PowerEvents::Token token : sleepWakeObservers_) powerEvents->removeObserver(token);
    sleepWakeObservers_.clear();
}

// The recorder is torn down first. A take under way is then dropped together with its partial
// recording, and the status is reset only when abandonTake reports that one was running.
void AppDelegate::handleSystemWillSleep() {
    if (recorder_) recorder_->teardown();
    if (pipeline_.abandonTake()) resetRecordingStatusToIdleIfNeeded();
}

// Only a recording state is replaced; a copied or error state is left to its own timer.
void AppDelegate::resetRecordingStatusToIdleIfNeeded() {
    if (!statusBar_ || statusBar_->state().kind != StatusBarState::Kind::recording) return;
    setState(StatusBarState::idle());
    buildMenu();
}

// Undoes the sleep teardown only while listening: the device is resolved again from the current
// config (an empty Config if none is stored), and the recorder is prepared.
void AppDelegate::handleSystemDidWake() {
    if (!pipeline_.isListening()) return;
    recorder_->setPreferredDeviceID(resolveDevice(config().value_or(Config{})));
    recorder_->prepare();
}

}  // namespace parlo
