// The dictation pipeline of the application controller: hotkey to text.
#include "controller/AppDelegate.h"

#include "audio/AudioError.h"
#include "audio/RecordingStore.h"
#include "identity/AppIdentity.h"
#include "identity/BuildInfo.h"
#include "controller/RecordingCancellation.h"
#include "ports/WeakCallback.h"
#include "speech/DictionaryPostProcessor.h"
#include "speech/TextPostProcessor.h"
#include "text/PhaseTrace.h"

#include <exception>
#include <utility>

namespace parlo {

namespace {

// How long the copied state shows before returnToIdleAfterCopied clears it.
constexpr double copiedStateSeconds = 1.5;
// How long an error shows before showTranscriptionError's timer clears it.
constexpr double errorStateSeconds = 5.0;

}  // namespace

// Every setting comes from the config. Unset optional fields mean no spoken punctuation and an
// empty dictionary.
std::shared_ptr<Transcriber> AppDelegate::makeTranscriber(const Config& config) {
    auto transcriber = std::make_shared<Transcriber>(config.modelSize, config.language, config.whisperPrompt,
                                                     config.isVADEnabled(), config.effectiveVADThreshold());
    transcriber->setSpokenPunctuation(config.spokenPunctuation.value_or(false));
    transcriber->setCustomDictionary(config.customDictionary.value_or(std::vector<DictionaryEntry>{}));
    transcriber->setEngineIdleMinutes(config.effectiveEngineIdleMinutes());
    transcriber->setFitAudioContext(config.fitsEngineAudioContext());
    return transcriber;
}

// Every existing manager is stopped and dropped before one is created per configured hotkey. A
// second call therefore replaces the managers rather than adding to them, and an empty hotkey list
// leaves none.
void AppDelegate::installHotkeyManagers(const Config& config) {
    for (const auto& manager : hotkeyManagers_) manager->stop();
    hotkeyManagers_.clear();
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    for (const HotkeyConfig& hotkey : config.hotkeys) {
        auto manager = HotkeyManager::create(hotkey.keyCode, hotkey.modifierFlags(), env_.keyEventMonitor,
                                             env_.sessionLocked);
        manager->start(weakCallback(weak, [](AppDelegate& self) { self.handleKeyDown(); }),
                       weakCallback(weak, [](AppDelegate& self) { self.handleKeyUp(); }));
        hotkeyManagers_.push_back(std::move(manager));
    }
}

// Falls back to the default config when none is stored. Key events reaching the handlers before
// isReady_ is set are ignored.
void AppDelegate::startListening() {
    const Config config = this->config().value_or(Config::defaultConfig());
    installHotkeyManagers(config);
    isReady_ = true;
    setState(StatusBarState::idle());
    buildMenu();
    say(std::string(AppIdentity::name) + " " + std::string(BuildInfo::version));
    say("Hotkey: " + config.hotkeySummary());
    say("Model: " + config.modelSize);
    // With a readiness hook, "Ready." is said only when the hook calls back; without one it is
    // said at once.
    if (env_.whenHotkeyReady)
        env_.whenHotkeyReady(weakCallback(weak_from_this(), [](AppDelegate& self) { self.say("Ready."); }));
    else
        say("Ready.");
    recorder_->prepare();
    prewarmSpeechEngine();
}

// The task captures the transcriber's shared pointer, so it stays alive while prewarming even if
// it is replaced meanwhile.
void AppDelegate::prewarmSpeechEngine() {
    const std::shared_ptr<Transcriber> transcriber = transcriberSnapshot();
    if (!env_.speech.prewarm || !transcriber) return;
    env_.globalQueue->async([prewarm = env_.speech.prewarm, transcriber] { prewarm(*transcriber); });
}

// Ignored before setup finishes and while shortcuts are paused. In toggle mode a press while
// recording stops the take. Otherwise a press starts one only when none is running, so a second
// key-down during a take does nothing.
void AppDelegate::handleKeyDown() {
    if (!isReady_ || shortcutPaused_) return;
    const bool toggleMode = config().value_or(Config{}).toggleMode.value_or(false);
    bool& recording = recordingLifecycle_.isRecording;
    if (toggleMode && recording) {
        recording = false;
        handleRecordingStop();
    } else if (!recording) {
        recording = true;
        handleRecordingStart();
    }
}

// In toggle mode the release does nothing. In hold mode it ends a running take.
void AppDelegate::handleKeyUp() {
    if (!isReady_) return;
    if (config().value_or(Config{}).toggleMode.value_or(false)) return;
    if (!recordingLifecycle_.isRecording) return;
    recordingLifecycle_.isRecording = false;
    // The screen may have locked while the key was held; its text must not reach the locker.
    handleRecordingStop(env_.sessionLocked && env_.sessionLocked());
}

// The status shows recording first, and the device is resolved again for each take. A
// maxRecordings of zero records to a temporary path, which the transcription task deletes
// afterwards.
void AppDelegate::handleRecordingStart() {
    setState(StatusBarState::recording());
    prewarmSpeechEngine();  // returns at once when the engine is loaded already
    const Config config = this->config().value_or(Config{});
    recorder_->setPreferredDeviceID(resolveDevice(config));
    const std::filesystem::path url = Config::effectiveMaxRecordings(config.maxRecordings) != 0
                                          ? RecordingStore::newRecordingURL()
                                          : RecordingStore::tempRecordingURL();
    // On failure the take is undone. A full disk or lost microphone gets the timed error state;
    // any other error is only logged, and the status goes back to idle.
    try {
        recorder_->startRecording(url);
    } catch (const std::exception& error) {
        recordingLifecycle_.isRecording = false;
        currentRecordingURL_.reset();
        if (const auto* audio = dynamic_cast<const AudioError*>(&error);
            audio && (audio->isDiskFull() || audio->isMicrophoneGone())) {
            showTranscriptionError(error.what());  // only the user can mend these: say so where it shows
            return;
        }
        say(std::string("Error: ") + error.what());
        setState(StatusBarState::idle());
        return;
    }
    currentRecordingURL_ = url;
    if (config.isSoundFeedbackEnabled()) recordingSoundFeedback_.playStarted();
}

void AppDelegate::handleRecordingStop(bool lockedAtRelease) {
    PhaseTrace::release();
    std::optional<std::filesystem::path> finished;
    try {
        finished = recorder_->stopRecording();
    } catch (const AudioError& error) {
        // The disk filled up: what fitted on it is kept for a retry, like a take the engine failed on.
        const std::int64_t keep = Config::effectiveMaxRecordings(config().value_or(Config{}).maxRecordings);
        env_.globalQueue->async([url = std::exchange(currentRecordingURL_, std::nullopt), keep] {
            if (url) keepFailedTake(*url, keep);
        });
        showTranscriptionError(error.what());
        return;
    }
    PhaseTrace::mark("capture stopped, recording closed");
    // No finished recording: the partial file is discarded and nothing is transcribed.
    if (!finished) {
        RecordingCancellation::discardTrackedPartialRecording(currentRecordingURL_);
        setState(StatusBarState::idle());
        return;
    }
    currentRecordingURL_.reset();
    setState(StatusBarState::transcribing());
    // Taken now, on the main thread: a configuration change while the engine runs must not mix
    // the old recording's settings with the new ones.
    const Config config = this->config().value_or(Config{});
    if (config.isSoundFeedbackEnabled()) recordingSoundFeedback_.playStopped();
    const std::shared_ptr<Transcriber> transcriber = transcriberSnapshot();
    const std::filesystem::path url = *finished;
    // The transcriber can lag behind the config while applyConfigChange waits for a download.
    if (transcriber && transcriber->modelSize() != config.modelSize)
        say("Model used: " + transcriber->modelSize() + " (" + config.modelSize + " is not downloaded yet)");

    // The task holds the controller weakly for its whole run: a controller released meanwhile is
    // never kept alive (nor destroyed) by a worker thread.
    transcriptions_.async([weak = weak_from_this(), main = env_.mainQueue, transcribe = env_.speech.transcribe, url,
                           config, transcriber, lockedAtRelease] {
        // A controller released before the task runs means the take is never transcribed.
        if (weak.expired()) return;
        PhaseTrace::mark("transcription started");
        // Each result reaches the main queue through weakCallback, so it is dropped if the
        // controller is gone by then.
        const auto post = [&](std::function<void(AppDelegate&)> body) { main->async(weakCallback(weak, std::move(body))); };
        const std::int64_t keep = Config::effectiveMaxRecordings(config.maxRecordings);
        try {
            const std::string out = transcribeAndClean(transcribe, transcriber, url, config);
            // With recordings kept, the store is pruned to the limit. Any text at all clears an
            // earlier failed take.
            if (keep != 0) RecordingStore::prune(static_cast<std::size_t>(keep));
            if (!out.empty()) RecordingStore::removeFailedTake();
            post([out, lockedAtRelease](AppDelegate& owner) {
                PhaseTrace::mark("text reached the main thread");
                owner.insertTranscription(out, lockedAtRelease);
            });
        } catch (const std::exception& error) {
            std::string description = error.what();
            // Example: "Engine failed" becomes "Engine failed. The recording is kept under Recent
            // Recordings."; "Engine failed." gets no second period.
            if (keepFailedTake(url, keep))
                description += std::string(description.ends_with('.') ? "" : ".") +
                               " The recording is kept under Recent Recordings.";
            post([description](AppDelegate& owner) { owner.showTranscriptionError(description); });
        }
        // Runs after success and failure alike. A removal error, such as a missing file, is
        // ignored.
        if (keep == 0) {
            std::error_code ignored;
            std::filesystem::remove(url, ignored);
        }
    });
}

// With a non-zero limit the take is already in the store: it is pruned, and the result tells
// whether the take survived. With zero the take goes to RecordingStore::keepFailedTake, and the
// result is whether that returned a value.
bool AppDelegate::keepFailedTake(const std::filesystem::path& take, std::int64_t keep) {
    if (keep != 0) {
        RecordingStore::prune(static_cast<std::size_t>(keep));
        return std::filesystem::exists(take);
    }
    return RecordingStore::keepFailedTake(take).has_value();
}

// Clears only a copied state that is still shown, so a newer recording or error state is not
// overwritten.
void AppDelegate::returnToIdleAfterCopied() {
    env_.mainQueue->asyncAfter(MainQueue::Duration(copiedStateSeconds),
                               weakCallback(weak_from_this(), [](AppDelegate& self) {
                                   if (!self.statusBar_ ||
                                       self.statusBar_->state().kind != StatusBarState::Kind::copiedToClipboard)
                                       return;
                                   self.setState(StatusBarState::idle());
                                   self.buildMenu();
                               }));
}

// The timer clears whatever error shows when it fires, even one set after this call.
void AppDelegate::showTranscriptionError(const std::string& description) {
    say("Error: " + description);
    setState(StatusBarState::error(description));
    buildMenu();
    env_.mainQueue->asyncAfter(MainQueue::Duration(errorStateSeconds),
                               weakCallback(weak_from_this(), [](AppDelegate& self) {
                                   if (!self.statusBar_ || !self.statusBar_->state().isError()) return;
                                   self.setState(StatusBarState::idle());
                                   self.buildMenu();
                               }));
}

std::string AppDelegate::transcribeAndClean(const TranscribeOperation& transcribe,
                                            const std::shared_ptr<Transcriber>& transcriber,
                                            const std::filesystem::path& audio, const Config& config) {
    // This throw goes to the caller's catch, so the take is kept as a failed one.
    if (!transcriber) throw std::runtime_error("The speech engine is not set up yet.");
    std::string text = transcribe(*transcriber, audio);
    text = postProcess(text, config);
    PhaseTrace::mark("clean-up done");
    return text;
}

// Uses the config current at the call, or an empty Config if none is stored.
std::string AppDelegate::postProcess(const std::string& text) const {
    return postProcess(text, config().value_or(Config{}));
}

// Spoken punctuation always runs before the custom words, so a custom word may target its output.
std::string AppDelegate::postProcess(const std::string& text, const Config& config) {
    std::string out = text;
    if (config.spokenPunctuation.value_or(false)) out = TextPostProcessor::process(out);
    // An unset dictionary runs the pass with an empty list.
    return DictionaryPostProcessor::process(out, config.customDictionary.value_or(std::vector<DictionaryEntry>{}));
}

// Runs only from the idle state. The text goes to the clipboard rather than being pasted, and no
// hotkey is involved.
void AppDelegate::reprocess(const std::filesystem::path& audioURL) {
    if (!statusBar_ || statusBar_->state().kind != StatusBarState::Kind::idle) return;
    setState(StatusBarState::transcribing());
    const std::shared_ptr<Transcriber> transcriber = transcriberSnapshot();
    const Config config = this->config().value_or(Config{});
    transcriptions_.async([weak = weak_from_this(), main = env_.mainQueue, transcribe = env_.speech.transcribe,
                           audioURL, transcriber, config] {
        if (weak.expired()) return;
        const auto post = [&](std::function<void(AppDelegate&)> body) { main->async(weakCallback(weak, std::move(body))); };
        try {
            const std::string out = transcribeAndClean(transcribe, transcriber, audioURL, config);
            post([out](AppDelegate& owner) {
                if (out.empty()) {
                    owner.setState(StatusBarState::idle());
                    return;
                }
                // The pasteboard is optional; without it the text is kept only as the last
                // dictation.
                owner.lastTranscription_ = out;
                if (owner.env_.pasteboard) {
                    owner.env_.pasteboard->clearContents();
                    owner.env_.pasteboard->setString(out, TextInsertionPasteboard::stringType);
                }
                owner.setState(StatusBarState::copiedToClipboard());
                owner.buildMenu();
                owner.returnToIdleAfterCopied();
            });
        } catch (const std::exception& error) {
            // A failed reprocess is only logged and returns to idle, with no timed error state.
            post([description = std::string(error.what())](AppDelegate& owner) {
                owner.say("Reprocess error: " + description);
                owner.setState(StatusBarState::idle());
            });
        }
    });
}

}  // namespace parlo
