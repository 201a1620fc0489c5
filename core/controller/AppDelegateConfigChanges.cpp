// Run-time configuration changes, the one-time device-setting move, and sleep and wake.
#include "controller/AppDelegate.h"

#include "audio/AudioDeviceManager.h"
#include "controller/RecordingCancellation.h"
#include "platform/WeakCallback.h"

#include <exception>

namespace parlo {

void AppDelegate::applyConfigChange(const Config& config) {
    if (!isReady_) {
        // Setup, still under way or stopped at an error, continues with what is stored here.
        setConfig(config);
        buildMenu();
        return;
    }
    const bool wasDownloading = statusBar_ && statusBar_->state().kind == StatusBarState::Kind::downloading;
    const std::optional<AudioObjectID> device = resolveDevice(config);
    setConfig(config);
    recorder_->setPreferredDeviceID(device);
    recorder_->setVoiceProcessingEnabled(config.isVoiceProcessingEnabled());
    recorder_->prepare();
    {
        auto transcriber = makeTranscriber(config);
        auto inserter = env_.makeTextInserter();
        std::lock_guard lock(mutex_);
        transcriber_ = std::move(transcriber);
        inserter_ = std::move(inserter);
    }
    installHotkeyManagers(config);

    const bool modelMissing = !env_.speech.findModel(config.modelSize);
    const bool vadMissing = config.isVADEnabled() && !env_.speech.vadModelAvailable();
    if (!wasDownloading && (modelMissing || vadMissing)) startBackgroundDownload(config, modelMissing, vadMissing);
    buildMenu();
    say("Config updated: lang=" + config.language + " model=" + config.modelSize +
        " hotkey=" + config.hotkeySummary());
}

void AppDelegate::reloadConfig() { applyConfigChange(env_.loadConfig()); }

void AppDelegate::startBackgroundDownload(const Config& config, bool modelMissing, bool vadMissing) {
    setState(StatusBarState::downloading());
    if (statusBar_)
        statusBar_->updateDownloadProgress(
            modelMissing ? speechModelDownloadText : pauseDetectorDownloadText, 0);
    env_.globalQueue->async(weakCallback(weak_from_this(), [config, modelMissing, vadMissing](AppDelegate& self) {
        self.downloadMissingModels(config, modelMissing, vadMissing);
    }));
}

void AppDelegate::downloadMissingModels(const Config& config, bool modelMissing, bool vadMissing) {
    try {
        if (modelMissing) env_.speech.downloadModel(config.modelSize, downloadProgress(speechModelDownloadText));
        if (vadMissing) {
            postDownloadLine(pauseDetectorDownloadText, 0);
            env_.speech.downloadVAD(downloadProgress(pauseDetectorDownloadText));
        }
        onMain([](AppDelegate& self) { self.setState(StatusBarState::idle()); });
        postDownloadLine(std::nullopt, 0);
    } catch (const std::exception& error) {
        const std::string description = error.what();
        say("Error downloading model: " + description);
        onMain([description](AppDelegate& self) {
            self.setState(StatusBarState::error(description));
            self.buildMenu();
        });
    }
}

void AppDelegate::migrateAudioDeviceUIDIfNeeded() {
    const std::optional<Config> current = config();
    if (!current || current->audioInputDeviceUID || !current->audioInputDeviceID) return;
    const std::optional<std::string> uid =
        AudioDeviceManager::getDeviceUID(*env_.audioHardware, *current->audioInputDeviceID);
    if (!uid) return;
    Config moved = *current;
    moved.audioInputDeviceUID = uid;
    setConfig(moved);
    try {
        // Under the file's lock, so a command or window saving at the same moment loses nothing.
        env_.updateConfig([&uid](Config& onDisk) {
            if (!onDisk.audioInputDeviceUID) onDisk.audioInputDeviceUID = uid;
        });
    } catch (const std::exception&) {
        // Tried again at the next launch.
    }
}

void AppDelegate::registerSleepWakeObservers() {
    if (!sleepWakeObservers_.empty() || !env_.powerEvents) return;
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    sleepWakeObservers_.push_back(env_.powerEvents->addObserver(
        PowerEvents::Event::willSleep, weakCallback(weak, [](AppDelegate& self) { self.handleSystemWillSleep(); })));
    sleepWakeObservers_.push_back(env_.powerEvents->addObserver(
        PowerEvents::Event::didWake, weakCallback(weak, [](AppDelegate& self) { self.handleSystemDidWake(); })));
}

void AppDelegate::unregisterSleepWakeObservers() {
    if (env_.powerEvents)
        for (const PowerEvents::Token token : sleepWakeObservers_) env_.powerEvents->removeObserver(token);
    sleepWakeObservers_.clear();
}

void AppDelegate::handleSystemWillSleep() {
    if (recorder_) recorder_->teardown();
    if (recordingLifecycle_.isRecording) {
        recordingLifecycle_.isRecording = false;
        RecordingCancellation::discardTrackedPartialRecording(currentRecordingURL_);
        resetRecordingStatusToIdleIfNeeded();
    }
}

void AppDelegate::resetRecordingStatusToIdleIfNeeded() {
    if (!statusBar_ || statusBar_->state().kind != StatusBarState::Kind::recording) return;
    setState(StatusBarState::idle());
    buildMenu();
}

void AppDelegate::handleSystemDidWake() {
    if (!isReady_) return;
    recorder_->setPreferredDeviceID(resolveDevice(config().value_or(Config{})));
    recorder_->prepare();
}

}  // namespace parlo
