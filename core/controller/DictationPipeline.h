#pragma once

#include "audio/AudioRecorder.h"
#include "config/Config.h"
#include "controller/HotkeyManager.h"
#include "controller/InsertionResult.h"
#include "controller/RecordingLifecycle.h"
#include "controller/RecordingSoundFeedback.h"
#include "controller/SpeechEngineOperations.h"
#include "menubar/StatusBarState.h"
#include "ports/KeyEventMonitor.h"
#include "ports/SerialLane.h"
#include "ports/SoundPlayer.h"
#include "ports/TextInsertionPasteboard.h"
#include "speech/SegmentedTranscription.h"
#include "speech/Transcriber.h"
#include "controller/TextInserter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// Hotkey to text. The stages of one dictation, in order:
//   keyDown/keyUp  -> startTake / stopTake   the take, on the recorder (main thread)
//   transcribeAndClean                       engine and clean-up, one take at a time on the lane;
//                                            a take kept waiting there too long runs beside it
//   insert                                   the text into the focused application (main thread)
// reprocess() runs a kept recording through the same engine stage and copies the text.
// Reports through the controller that owns it and takes its configuration, transcriber and inserter
// from there; a configuration change never reaches a take already submitted (each carries its snapshot).
//
// Threads: main thread, except transcribeAndClean() and keepFailedTake(), which run on the lane.
class DictationPipeline {
public:
    // What the pipeline asks of the controller that owns it.
    class Owner {
    public:
        // Held weakly by every task the pipeline leaves on a queue: it runs only while the owner lives.
        virtual std::weak_ptr<void> lifetime() = 0;
        virtual void say(const std::string& line) const = 0;
        virtual void setState(StatusBarState state) = 0;
        virtual void buildMenu() = 0;
        // The error in the status item, with the menu rebuilt around it.
        virtual void showError(const std::string& description) = 0;
        // What the status item shows; none: there is no status item.
        virtual std::optional<StatusBarState> shownState() const = 0;
        virtual bool isIdle() const = 0;
        virtual std::optional<Config> config() const = 0;
        virtual std::optional<AudioObjectID> resolveDevice(const Config& config) const = 0;
        virtual std::shared_ptr<Transcriber> transcriberSnapshot() const = 0;
        virtual std::shared_ptr<TextInserter> inserter() const = 0;

    protected:
        ~Owner() = default;
    };

    // The platform's parts the pipeline uses.
    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<GlobalQueue> globalQueue;
        std::shared_ptr<SoundPlayer> soundPlayer;  // null: silent
        std::shared_ptr<AudioRecorder> recorder;
        SpeechEngineOperations speech;
        std::shared_ptr<KeyEventMonitor> keyEventMonitor;
        std::function<bool()> sessionLocked;  // null: never locked
        std::shared_ptr<TextInsertionPasteboard> pasteboard;  // where a re-transcription is copied
    };

    DictationPipeline(Owner& owner, Services services);
    ~DictationPipeline();
    DictationPipeline(const DictationPipeline&) = delete;
    DictationPipeline& operator=(const DictationPipeline&) = delete;

    static std::shared_ptr<Transcriber> makeTranscriber(const Config& config);
    // Spoken punctuation, then the custom words.
    static std::string postProcess(const std::string& text, const Config& config);

    // Replaces the hotkey monitors with the configuration's; from the first call on, presses record.
    void listen(const Config& config);
    bool isListening() const { return listening_; }
    // While the settings record a new shortcut, a press of the old one starts nothing.
    void setShortcutPaused(bool paused) { shortcutPaused_ = paused; }
    bool shortcutPaused() const { return shortcutPaused_; }
    // Loads the speech model in the background so the next dictation does not wait for it.
    void prewarm();
    void keyDown();
    void keyUp();
    void reprocess(const std::filesystem::path& audioURL);
    // Drops a take under way (sleep, quit): it is never transcribed and its file is removed. True
    // when there was one.
    bool abandonTake();

    bool isRecording() const { return recordingLifecycle_.isRecording; }
    const std::optional<std::string>& lastTranscription() const { return lastTranscription_; }
    const std::optional<std::filesystem::path>& currentRecordingURL() const { return currentRecordingURL_; }
    const std::vector<std::shared_ptr<HotkeyManager>>& hotkeyManagers() const { return hotkeyManagers_; }

private:
    using TranscribeOperation = decltype(SpeechEngineOperations::transcribe);

    // What became known about a take after its release, before its text is back. Main thread.
    struct Release {
        bool locked = false;  // the take ended under a locked screen: its text is never pasted
        bool late = false;    // the text is not back within lateResultSeconds
        bool cut = false;     // the text was longer than Parlo pastes and only its start is kept
        bool lostMicrophone = false;  // the take ended early: its microphone went away
        std::optional<std::string> focusedWindow;  // where the focus was; none: cannot tell
    };

    void startTake();
    // `askLock`: the screen may have locked while the key was held.
    void stopTake(bool askLock = false);
    // The lane: the engine run and the clean-up chain, holding nothing of the controller.
    // `parts`, when the take was transcribed in parts while it went on, gives the engine's text.
    static std::string transcribeAndClean(const TranscribeOperation& transcribe,
                                          const std::shared_ptr<Transcriber>& transcriber,
                                          const std::filesystem::path& audio, const Config& config,
                                          const std::shared_ptr<SegmentedTranscription>& parts = nullptr);
    // With segmentedTranscription on: parts of the take go to the engine while it is being spoken.
    void startParts(const std::filesystem::path& take, const Config& config);
    // A task still waiting in the lane after laneWaitSeconds runs beside it.
    void leaveLaneWhenHeldUp(SerialLane::Ticket ticket);
    // Drops the parts of a take that is not transcribed, off the main thread (a part may be with the engine).
    void dropParts();
    // Pastes a finished dictation, or keeps it, and shows what happened.
    void insert(const std::string& text, const Release& release);
    void reportInsertion(InsertionResult result);
    // The lane: keeps a take that gave no text where the menu can transcribe it again (the one
    // failed take when recordings are not kept). True when it is there.
    static bool keepFailedTake(const std::filesystem::path& take, std::int64_t keep);
    bool anyHotkeyHeld() const;
    std::uint64_t hotkeyPresses() const;
    void whenNoHotkeyHeld(std::function<void()> then);
    // The error in the status item, back to idle after a while unless something else showed meanwhile.
    void showError(const std::string& description);
    void returnToIdleAfterCopied();

    // Runs the body on the main queue unless the owner is gone by then.
    void onMain(std::function<void(DictationPipeline&)> body);
    void onMainAfter(double seconds, std::function<void(DictationPipeline&)> body);

    Owner& owner_;
    const Services services_;
    bool listening_ = false;
    bool shortcutPaused_ = false;
    std::vector<std::shared_ptr<HotkeyManager>> hotkeyManagers_;
    RecordingLifecycle recordingLifecycle_;
    const RecordingSoundFeedback recordingSoundFeedback_;
    std::optional<std::filesystem::path> currentRecordingURL_;
    std::shared_ptr<SegmentedTranscription> currentParts_;
    std::optional<std::string> lastTranscription_;
    // The recording could not start at this press: its auto-repeats try nothing until the key is up.
    bool startFailedThisPress_ = false;
    // Transcriptions run one after another on the global queue: the engine takes one at a time
    // anyway, and a backlog must not hold a blocked worker thread per waiting dictation. A take
    // that has waited laneWaitSeconds runs beside the lane, so a hung run holds no one.
    SerialLane transcriptions_;
};

}  // namespace parlo
