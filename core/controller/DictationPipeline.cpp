#include "controller/DictationPipeline.h"

#include "controller/PhantomFilter.h"
#include "audio/AudioError.h"
#include "audio/RecordingStore.h"
#include "controller/RecordingCancellation.h"
#include "ports/FreedMemory.h"
#include "ports/WeakCallback.h"
#include "speech/DictionaryPostProcessor.h"
#include "speech/TextPostProcessor.h"
#include "text/PhaseTrace.h"
#include "text/UnicodeText.h"

#include <exception>
#include <utility>

namespace parlo {

namespace {

constexpr double copiedStateSeconds = 1.5;
constexpr double errorStateSeconds = 5.0;
// The engine answers a take in a fraction of a second when it is not held up; after this long in
// the lane a take stops waiting for the one ahead.
constexpr double laneWaitSeconds = 2.0;
// Text this long after its release may no longer be meant for whatever has the focus now.
constexpr double lateResultSeconds = 3.0;
// Far beyond an hour of speech: an answer this long is an engine's fault, and a paste of
// megabytes never reaches a text field.
constexpr std::size_t maxDictationBytes = 200'000;

constexpr const char* clipboardFailureText =
    "The text could not be put on the clipboard. It is kept as the last dictation in the Parlo menu.";
constexpr const char* sessionLockedText =
    "The screen was locked, so the text was not pasted. It is kept as the last dictation in the Parlo menu.";
constexpr const char* lostMicrophoneText = "The microphone was disconnected during recording; the take ended there.";
constexpr const char* cutText =
    "The speech engine gave more than 200 kB of text, so only its start was pasted. It is kept as the last "
    "dictation in the Parlo menu.";
constexpr const char* focusMovedText =
    "The text came back after the focus had moved to another window, so it was not pasted. It is kept as the "
    "last dictation in the Parlo menu.";

}  // namespace

DictationPipeline::DictationPipeline(Owner& owner, Services services)
    : owner_(owner), services_(std::move(services)), recordingSoundFeedback_(services_.soundPlayer),
      transcriptions_(services_.globalQueue) {}

DictationPipeline::~DictationPipeline() {
    for (const auto& manager : hotkeyManagers_) manager->stop();
}

std::shared_ptr<Transcriber> DictationPipeline::makeTranscriber(const Config& config) {
    auto transcriber = std::make_shared<Transcriber>(config.modelSize, config.language, config.whisperPrompt,
                                                     config.isVADEnabled(), config.effectiveVADThreshold());
    transcriber->setSpokenPunctuation(config.spokenPunctuation.value_or(false));
    transcriber->setCustomDictionary(config.customDictionary.value_or(std::vector<DictionaryEntry>{}));
    transcriber->setEngineIdleMinutes(config.effectiveEngineIdleMinutes());
    transcriber->setFitAudioContext(config.fitsEngineAudioContext());
    return transcriber;
}

void DictationPipeline::onMain(std::function<void(DictationPipeline&)> body) {
    services_.mainQueue->async(weakCallback(owner_.lifetime(), *this, std::move(body)));
}

void DictationPipeline::onMainAfter(double seconds, std::function<void(DictationPipeline&)> body) {
    services_.mainQueue->asyncAfter(MainQueue::Duration(seconds), weakCallback(owner_.lifetime(), *this, std::move(body)));
}

void DictationPipeline::listen(const Config& config) {
    for (const auto& manager : hotkeyManagers_) manager->stop();
    hotkeyManagers_.clear();
    const std::weak_ptr<void> alive = owner_.lifetime();
    for (const HotkeyConfig& hotkey : config.hotkeys) {
        auto manager = HotkeyManager::create(hotkey.keyCode, hotkey.modifierFlags(), services_.keyEventMonitor,
                                             services_.sessionLocked);
        manager->start(weakCallback(alive, *this, [](DictationPipeline& self) { self.keyDown(); }),
                       weakCallback(alive, *this, [](DictationPipeline& self) { self.keyUp(); }));
        hotkeyManagers_.push_back(std::move(manager));
    }
    listening_ = true;
}

void DictationPipeline::prewarm() {
    const std::shared_ptr<Transcriber> transcriber = owner_.transcriberSnapshot();
    const SpeechEngineOperations& speech = services_.speech;
    if (!speech.prewarm || !transcriber) return;
    services_.globalQueue->async([prewarm = speech.prewarm, transcriber] { prewarm(*transcriber); });
}

void DictationPipeline::keyDown() {
    if (!listening_ || shortcutPaused_ || startFailedThisPress_) return;
    const bool toggleMode = owner_.config().value_or(Config{}).toggleMode.value_or(false);
    bool& recording = recordingLifecycle_.isRecording;
    if (toggleMode && recording) {
        recording = false;
        stopTake();
    } else if (!recording) {
        recording = true;
        startTake();
    }
}

void DictationPipeline::keyUp() {
    startFailedThisPress_ = false;
    if (!listening_) return;
    if (owner_.config().value_or(Config{}).toggleMode.value_or(false)) return;
    if (!recordingLifecycle_.isRecording) return;
    recordingLifecycle_.isRecording = false;
    stopTake(true);
}

bool DictationPipeline::abandonTake() {
    if (!recordingLifecycle_.isRecording) return false;
    recordingLifecycle_.isRecording = false;
    dropParts();
    RecordingCancellation::discardTrackedPartialRecording(currentRecordingURL_);
    return true;
}

void DictationPipeline::startTake() {
    owner_.setState(StatusBarState::recording());
    prewarm();  // returns at once when the engine is loaded already
    const Config config = owner_.config().value_or(Config{});
    AudioRecorder& recorder = *services_.recorder;
    recorder.setPreferredDeviceID(owner_.resolveDevice(config));
    const std::filesystem::path url = Config::effectiveMaxRecordings(config.maxRecordings) != 0
                                          ? RecordingStore::newRecordingURL()
                                          : RecordingStore::tempRecordingURL();
    try {
        recorder.startRecording(url);
    } catch (const std::exception& error) {
        recordingLifecycle_.isRecording = false;
        currentRecordingURL_.reset();
        startFailedThisPress_ = true;
        if (const auto* audio = dynamic_cast<const AudioError*>(&error);
            audio && (audio->isDiskFull() || audio->isMicrophoneGone())) {
            showError(error.what());  // only the user can mend these: say so where it shows
            return;
        }
        owner_.say(std::string("Error: ") + error.what());
        owner_.setState(StatusBarState::idle());
        return;
    }
    currentRecordingURL_ = url;
    startParts(url, config);
    if (config.isSoundFeedbackEnabled()) recordingSoundFeedback_.playStarted();
}

void DictationPipeline::startParts(const std::filesystem::path& take, const Config& config) {
    dropParts();
    const SpeechEngineOperations& speech = services_.speech;
    const std::shared_ptr<Transcriber> transcriber = owner_.transcriberSnapshot();
    if (!config.transcribesInParts() || !speech.detectSpeech || !speech.transcribe || !transcriber) return;
    SegmentedTranscription::Engine engine{
        .detectSpeech = [detect = speech.detectSpeech, transcriber](const std::filesystem::path& audio) {
            return detect(*transcriber, audio);
        },
        .transcribe = speech.transcribe,
    };
    currentParts_ = std::make_shared<SegmentedTranscription>(take, *transcriber, std::move(engine));
    currentParts_->start();
}

void DictationPipeline::dropParts() {
    if (auto parts = std::exchange(currentParts_, nullptr))
        services_.globalQueue->async([parts = std::move(parts)] {});
}

void DictationPipeline::stopTake(bool askLock) {
    PhaseTrace::release();
    std::optional<std::filesystem::path> finished;
    try {
        finished = services_.recorder->stopRecording();
    } catch (const AudioError& error) {
        // The disk filled up: what fitted on it is kept for a retry, like a take the engine failed on.
        const std::int64_t keep = Config::effectiveMaxRecordings(owner_.config().value_or(Config{}).maxRecordings);
        services_.globalQueue->async([url = std::exchange(currentRecordingURL_, std::nullopt), keep] {
            if (url) keepFailedTake(*url, keep);
        });
        dropParts();
        showError(error.what());
        return;
    }
    PhaseTrace::mark("capture stopped, recording closed");
    const bool lostMicrophone = services_.recorder->lastTakeLostMicrophone();
    if (!finished) {
        dropParts();
        RecordingCancellation::discardTrackedPartialRecording(currentRecordingURL_);
        if (lostMicrophone) return showError(lostMicrophoneText);
        owner_.setState(StatusBarState::idle());
        return;
    }
    currentRecordingURL_.reset();
    // Taken now, on the main thread: a configuration change while the engine runs must not mix
    // the old recording's settings with the new ones.
    const Config config = owner_.config().value_or(Config{});
    const std::shared_ptr<Transcriber> transcriber = owner_.transcriberSnapshot();
    const std::filesystem::path url = *finished;
    if (transcriber && transcriber->modelSize() != config.modelSize)
        owner_.say("Model used: " + transcriber->modelSize() + " (" + config.modelSize + " is not downloaded yet)");

    const auto release = std::make_shared<Release>();
    release->lostMicrophone = lostMicrophone;
    const auto releasedAt = std::filesystem::file_time_type::clock::now();
    // The task holds the controller weakly for its whole run: a controller released meanwhile is
    // never kept alive (nor destroyed) by a worker thread. `release` is only passed through.
    const SerialLane::Ticket ticket = transcriptions_.async([alive = owner_.lifetime(), target = this,
                                                             main = services_.mainQueue,
                                                             transcribe = services_.speech.transcribe,
                                                             detect = services_.speech.detectSpeech, url, config,
                                                             transcriber, release, releasedAt,
                                                             parts = std::exchange(currentParts_, nullptr)] {
        if (alive.expired()) return;
        PhaseTrace::mark("transcription started");
        const auto post = [&](std::function<void(DictationPipeline&)> body) {
            main->async(weakCallback(alive, *target, std::move(body)));
        };
        const std::int64_t keep = Config::effectiveMaxRecordings(config.maxRecordings);
        bool cut = false;
        try {
            std::string out = PhantomFilter::transcribe(url, config, detect, transcriber, [&] {
                return transcribeAndClean(transcribe, transcriber, url, config, parts);
            });
            if (out.size() > maxDictationBytes) {
                cut = true;
                out.resize(UnicodeText::prefixLength(out, maxDictationBytes));
                out.shrink_to_fit();
            }
            if (keep != 0) RecordingStore::prune(static_cast<std::size_t>(keep));
            // Only a take the user failed on before this one: a run still going when this one
            // was released may fail after it, and its recording stays.
            if (!out.empty()) RecordingStore::removeFailedTake(releasedAt);
            post([out = std::move(out), release, cut](DictationPipeline& pipeline) {
                PhaseTrace::mark("text reached the main thread");
                release->cut = cut;
                pipeline.insert(out, *release);
            });
        } catch (const std::exception& error) {
            std::string description = error.what();
            if (keepFailedTake(url, keep))
                description += std::string(description.ends_with('.') ? "" : ".") +
                               " The recording is kept under Recent Recordings.";
            post([description](DictationPipeline& pipeline) { pipeline.showError(description); });
        }
        if (keep == 0) {
            std::error_code ignored;
            std::filesystem::remove(url, ignored);
        }
        if (cut) FreedMemory::giveBack();
    });
    leaveLaneWhenHeldUp(ticket);
    services_.mainQueue->asyncAfter(MainQueue::Duration(lateResultSeconds), [release] { release->late = true; });
    // The engine is under way: the status item and the sound follow it rather than hold it up. The
    // text comes back through the main queue, so it always finds this state set.
    owner_.setState(StatusBarState::transcribing());
    if (config.isSoundFeedbackEnabled()) recordingSoundFeedback_.playStopped();
    // Needed only when the text is back, so asked once the take is on its way: the screen may
    // have locked while the key was held (its text must not reach the locker), and a late text
    // is pasted only where the focus was at the release.
    if (const auto& sessionLocked = services_.sessionLocked; askLock && sessionLocked)
        release->locked = sessionLocked();
    if (const auto inserter = owner_.inserter()) release->focusedWindow = inserter->focusedWindow();
    PhaseTrace::mark("screen lock asked");
}

void DictationPipeline::leaveLaneWhenHeldUp(SerialLane::Ticket ticket) {
    onMainAfter(laneWaitSeconds, [ticket](DictationPipeline& self) {
        if (self.transcriptions_.runApart(ticket)) PhaseTrace::mark("take left the busy lane");
    });
}

bool DictationPipeline::keepFailedTake(const std::filesystem::path& take, std::int64_t keep) {
    if (keep != 0) {
        RecordingStore::prune(static_cast<std::size_t>(keep));
        return std::filesystem::exists(take);
    }
    return RecordingStore::keepFailedTake(take).has_value();
}

std::string DictationPipeline::transcribeAndClean(const TranscribeOperation& transcribe,
                                                  const std::shared_ptr<Transcriber>& transcriber,
                                                  const std::filesystem::path& audio, const Config& config,
                                                  const std::shared_ptr<SegmentedTranscription>& parts) {
    if (!transcriber) throw std::runtime_error("The speech engine is not set up yet.");
    std::string text = parts ? parts->finish() : transcribe(*transcriber, audio);
    text = postProcess(text, config);
    PhaseTrace::mark("clean-up done");
    return text;
}

// Spoken punctuation always runs before the custom words, so a custom word may target its output.
std::string DictationPipeline::postProcess(const std::string& text, const Config& config) {
    std::string out = text;
    if (config.spokenPunctuation.value_or(false)) out = TextPostProcessor::process(out);
    return DictionaryPostProcessor::process(out, config.customDictionary.value_or(std::vector<DictionaryEntry>{}));
}

// --- the last step: the finished text into the focused application ---

// Another hotkey may be down when the first goes up: each release looks again.
void DictationPipeline::whenNoHotkeyHeld(std::function<void()> then) {
    for (const auto& manager : hotkeyManagers_)
        if (manager->isKeyDown())
            return manager->whenReleased(weakCallback(owner_.lifetime(), *this, [then](DictationPipeline& self) {
                self.whenNoHotkeyHeld(then);
            }));
    then();
}

// The desktop is asked, not the events seen so far: a press already on its way would take the
// keystroke all the same.
bool DictationPipeline::anyHotkeyHeld() const {
    for (const auto& manager : hotkeyManagers_)
        if (manager->isKeyDown()) return true;
    return false;
}

std::uint64_t DictationPipeline::hotkeyPresses() const {
    std::uint64_t presses = 0;
    for (const auto& manager : hotkeyManagers_) presses += manager->pressCount();
    return presses;
}

void DictationPipeline::insert(const std::string& text, const Release& release) {
    if (text.empty()) {
        owner_.setState(StatusBarState::idle());
        owner_.buildMenu();
        if (release.lostMicrophone) showError(lostMicrophoneText);
        return;
    }
    lastTranscription_ = text;
    const std::weak_ptr<void> alive = owner_.lifetime();
    TextInserter::Completion report = weakCallback(alive, *this, [release](DictationPipeline& self, InsertionResult result) {
        self.reportInsertion(result);
        // Said once the text is where it went, so the state that says so does not hide it.
        if (self.isRecording()) return;
        if (result != InsertionResult::pasted && result != InsertionResult::copiedToClipboard) return;
        if (release.cut) self.showError(cutText);
        else if (release.lostMicrophone) self.showError(lostMicrophoneText);
    });
    if (release.locked) return report(InsertionResult::sessionLocked);
    const auto inserter = owner_.inserter();
    if (!inserter) return report(InsertionResult::failed);
    if (release.late && release.focusedWindow && inserter->focusedWindow() != release.focusedWindow)
        return report(InsertionResult::focusMoved);
    TextInserter::Guards guards;
    // The hotkey's grab would take the paste keystroke for this process.
    guards.keyHeld = weakCallback(alive, *this, [](DictationPipeline& self) { return self.anyHotkeyHeld(); });
    guards.whenKeyUp = weakCallback(alive, *this, [](DictationPipeline& self, std::function<void()> resume) {
        self.whenNoHotkeyHeld(std::move(resume));
    });
    guards.keyPresses = weakCallback(alive, *this, [](DictationPipeline& self) { return self.hotkeyPresses(); });
    guards.sessionLocked = services_.sessionLocked;
    inserter->insert(text, report, std::move(guards));
}

void DictationPipeline::reportInsertion(InsertionResult result) {
    if (result == InsertionResult::copiedToClipboard) PhaseTrace::mark("copied: the dictation is left on the clipboard");
    if (result == InsertionResult::failed) {
        // Saying "copied" here would lose the words without a trace.
        showError(clipboardFailureText);
    } else if (result == InsertionResult::sessionLocked) {
        showError(sessionLockedText);
    } else if (result == InsertionResult::focusMoved) {
        showError(focusMovedText);
    } else if (recordingLifecycle_.isRecording) {
        owner_.buildMenu();  // a paste that waited for the next take's key: its state stays
    } else if (result == InsertionResult::copiedToClipboard) {
        owner_.setState(StatusBarState::copiedToClipboard());
        owner_.buildMenu();
        returnToIdleAfterCopied();
    } else {
        owner_.setState(StatusBarState::idle());
        owner_.buildMenu();
    }
    PhaseTrace::mark("status and menu updated");
}

// --- what the status item shows afterwards ---

void DictationPipeline::returnToIdleAfterCopied() {
    onMainAfter(copiedStateSeconds, [](DictationPipeline& self) {
        const auto shown = self.owner_.shownState();
        if (!shown || shown->kind != StatusBarState::Kind::copiedToClipboard) return;
        self.owner_.setState(StatusBarState::idle());
        self.owner_.buildMenu();
    });
}

void DictationPipeline::showError(const std::string& description) {
    owner_.say("Error: " + description);
    owner_.showError(description);
    onMainAfter(errorStateSeconds, [](DictationPipeline& self) {
        const auto shown = self.owner_.shownState();
        if (!shown || !shown->isError()) return;
        self.owner_.setState(StatusBarState::idle());
        self.owner_.buildMenu();
    });
}

// --- a kept recording, again ---

void DictationPipeline::reprocess(const std::filesystem::path& audioURL) {
    if (!owner_.isIdle()) return;
    owner_.setState(StatusBarState::transcribing());
    const std::shared_ptr<Transcriber> transcriber = owner_.transcriberSnapshot();
    const Config config = owner_.config().value_or(Config{});
    const SerialLane::Ticket ticket = transcriptions_.async([alive = owner_.lifetime(), target = this,
                                                             main = services_.mainQueue,
                                                             transcribe = services_.speech.transcribe, audioURL,
                                                             transcriber, config] {
        if (alive.expired()) return;
        const auto post = [&](std::function<void(DictationPipeline&)> body) {
            main->async(weakCallback(alive, *target, std::move(body)));
        };
        try {
            const std::string out = transcribeAndClean(transcribe, transcriber, audioURL, config);
            // The failed take has served its purpose once it gave text.
            if (!out.empty() && RecordingStore::isFailedTake(audioURL)) {
                std::error_code ignored;
                std::filesystem::remove(audioURL, ignored);
            }
            post([out](DictationPipeline& self) {
                Owner& owner = self.owner_;
                if (out.empty()) {
                    owner.setState(StatusBarState::idle());
                    return;
                }
                self.lastTranscription_ = out;
                if (const auto& pasteboard = self.services_.pasteboard) {
                    pasteboard->clearContents();
                    pasteboard->setString(out, TextInsertionPasteboard::stringType);
                }
                owner.setState(StatusBarState::copiedToClipboard());
                owner.buildMenu();
                self.returnToIdleAfterCopied();
            });
        } catch (const std::exception& error) {
            post([description = std::string(error.what())](DictationPipeline& self) {
                self.owner_.say("Reprocess error: " + description);
                self.owner_.setState(StatusBarState::idle());
            });
        }
    });
    leaveLaneWhenHeldUp(ticket);
}

}  // namespace parlo
