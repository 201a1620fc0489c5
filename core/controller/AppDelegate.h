#pragma once

#include "audio/AudioHardware.h"
#include "audio/AudioRecorder.h"
#include "config/Config.h"
#include "controller/HotkeyManager.h"
#include "controller/PermissionOperations.h"
#include "controller/RecordingLifecycle.h"
#include "controller/RecordingSoundFeedback.h"
#include "controller/SpeechEngineOperations.h"
#include "controller/TextInserter.h"
#include "controller/UpdateController.h"
#include "menubar/StatusBarController.h"
#include "ports/KeyEventMonitor.h"
#include "ports/MainQueue.h"
#include "ports/PowerEvents.h"
#include "ports/SerialLane.h"
#include "ports/SoundPlayer.h"
#include "ports/TextInsertionPasteboard.h"
#include "ports/UserDefaults.h"
#include "speech/Transcriber.h"
#include "windows/WindowCoordinator.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// The running application: owns one of each working object (status item, hotkey monitors,
// recorder, transcriber, text inserter, configuration, sounds), performs the one-time setup that
// ends in listening for the hotkey, turns each press into text, applies configuration changes and
// reacts to sleep and wake.
//
// Threads: every public operation runs on the main thread except setup(), setupInner() and
// finishSetup(), which run on the global queue. The configuration, transcriber and inserter are
// shared with those tasks under `mutex_`; a transcription takes a snapshot of the configuration and
// the transcriber on the main thread when it is submitted, so a change made meanwhile never mixes
// into a running dictation.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // Everything the controller uses from the platform, handed in by the application's start.
    struct Environment {
        std::shared_ptr<MainQueue> mainQueue;      // required
        std::shared_ptr<GlobalQueue> globalQueue;  // required
        AudioHardware* audioHardware = nullptr;    // required; outlives the controller
        std::shared_ptr<KeyEventMonitor> keyEventMonitor;
        // True while the session is locked: the hotkey then starts nothing. Null: never locked.
        std::function<bool()> sessionLocked;
        std::shared_ptr<WindowCoordinator> windowCoordinator;  // null: no windows
        std::shared_ptr<UserDefaults> userDefaults;            // null: the welcome reads as completed
        std::shared_ptr<SoundPlayer> soundPlayer;              // null: silent
        std::shared_ptr<PowerEvents> powerEvents;              // null: no sleep and wake handling
        std::shared_ptr<TextInsertionPasteboard> pasteboard;   // where a re-transcription is copied
        // Builds the status item at launch; null: a status item that only records its state.
        std::function<std::shared_ptr<StatusBarController>(AppDelegate&)> makeStatusBar;
        // Builds a text inserter on the main thread; null: one without desktop services, which pastes nothing.
        std::function<std::shared_ptr<TextInserter>()> makeTextInserter;
        SpeechEngineOperations speech = SpeechEngineOperations::system();
        PermissionOperations permissions;
        // Blocks the setup thread; null: std::this_thread::sleep_for.
        std::function<void(double seconds)> sleep;
        // Load and locked load-change-save of the configuration file; null: Config's own.
        std::function<Config()> loadConfig;
        std::function<void(const std::function<void(Config&)>&)> updateConfig;
        // The self-update framework, when an update feed is configured; null: no updates to check.
        UpdateController::FrameworkFactory makeUpdateFramework;
        // Runs the task on the main thread once the hotkey routes report keys (a desktop portal
        // answers some time after the start); null: at once. "Ready." waits for it.
        std::function<void(std::function<void()>)> whenHotkeyReady;
    };

    static constexpr const char* speechModelDownloadText = "Downloading the speech model…";
    static constexpr const char* pauseDetectorDownloadText = "Downloading the pause detector…";

    static std::shared_ptr<AppDelegate> create(Environment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- launch, setup, termination ---
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void setup();
    void setupInner();
    void finishSetup();
    void continueSetupAfterWelcome();
    void startAccessibilityPolling();
    void resumeWhenAccessibilityGranted();

    // --- dictation ---
    void startListening();
    void handleKeyDown();
    void handleKeyUp();
    std::string postProcess(const std::string& text) const;
    void reprocess(const std::filesystem::path& audioURL);
    static std::shared_ptr<Transcriber> makeTranscriber(const Config& config);

    // --- run-time changes and power events ---
    void applyConfigChange(const Config& config);
    void reloadConfig();
    void migrateAudioDeviceUIDIfNeeded();
    void registerSleepWakeObservers();
    void unregisterSleepWakeObservers();
    void handleSystemWillSleep();
    void handleSystemDidWake();
    void resetRecordingStatusToIdleIfNeeded();

    // --- what the status menu and the tests read ---
    const std::optional<std::string>& lastTranscription() const { return lastTranscription_; }
    std::optional<Config> config() const;
    bool isReady() const { return isReady_; }
    bool isRecording() const { return recordingLifecycle_.isRecording; }
    bool shortcutPaused() const { return shortcutPaused_; }
    void setShortcutPaused(bool paused) { shortcutPaused_ = paused; }
    StatusBarController* statusBar() const { return statusBar_.get(); }
    AudioRecorder* recorder() const { return recorder_.get(); }
    const std::vector<std::shared_ptr<HotkeyManager>>& hotkeyManagers() const { return hotkeyManagers_; }
    const std::optional<std::filesystem::path>& currentRecordingURL() const { return currentRecordingURL_; }
    bool isPollingForAccessibility() const { return accessibilityPollTimer_ != nullptr; }

private:
    struct Private {};

public:
    AppDelegate(Private, Environment environment);

private:
    static std::string postProcess(const std::string& text, const Config& config);
    using TranscribeOperation = decltype(SpeechEngineOperations::transcribe);
    // Global queue: the engine run and the clean-up chain, holding nothing of the controller.
    static std::string transcribeAndClean(const TranscribeOperation& transcribe,
                                          const std::shared_ptr<Transcriber>& transcriber,
                                          const std::filesystem::path& audio, const Config& config);
    void finishSetupInBackground();
    void handleRecordingStart();
    // `lockedAtRelease`: the take ended under a locked screen, so its text is never pasted.
    void handleRecordingStop(bool lockedAtRelease = false);
    // Main thread: pastes a finished dictation, or keeps it, and shows what happened.
    void insertTranscription(const std::string& text, bool lockedAtRelease);
    bool anyHotkeyHeld() const;
    // Global queue: keeps a take that gave no text where the menu can transcribe it again (the one
    // failed take when recordings are not kept). True when it is there.
    static bool keepFailedTake(const std::filesystem::path& take, std::int64_t keep);
    // Loads the speech model in the background so the next dictation does not wait for it.
    void prewarmSpeechEngine();
    void installHotkeyManagers(const Config& config);
    void setState(StatusBarState state);
    void buildMenu();
    void showTranscriptionError(const std::string& description);
    void returnToIdleAfterCopied();
    void startBackgroundDownload(const Config& config, bool modelMissing, bool vadMissing);
    void downloadMissingModels(const Config& config, bool modelMissing, bool vadMissing);
    std::optional<AudioObjectID> resolveDevice(const Config& config) const;
    // The model the dictations use now, when it is on disk.
    std::optional<std::string> modelInUse() const;
    // Main thread, after a download: dictations switch to the model now on disk if it is still the chosen one.
    void useDownloadedModel(const std::string& modelSize);
    std::shared_ptr<Transcriber> transcriberSnapshot() const;
    std::shared_ptr<TextInserter> inserter() const;
    void setConfig(const Config& config);
    void say(const std::string& line) const;
    // Runs the body on the main queue unless the controller is gone by then.
    void onMain(std::function<void(AppDelegate&)> body);
    static std::string downloadLine(const char* prefix, double percent);
    // From any thread: the status item's download line, and the state with the line's first text.
    void postDownloadLine(std::optional<std::string> text, double percent);
    void postDownloadStart(const char* text);
    ModelDownloader::ProgressCallback downloadProgress(const char* prefix);

    Environment env_;

    // Fields in the order the application's design gives them.
    std::shared_ptr<StatusBarController> statusBar_;
    std::vector<std::shared_ptr<HotkeyManager>> hotkeyManagers_;
    std::shared_ptr<AudioRecorder> recorder_;
    std::shared_ptr<Transcriber> transcriber_;   // under mutex_
    std::shared_ptr<TextInserter> inserter_;     // under mutex_
    std::optional<Config> config_;               // under mutex_
    RecordingLifecycle recordingLifecycle_;
    const RecordingSoundFeedback recordingSoundFeedback_;
    std::optional<std::filesystem::path> currentRecordingURL_;
    std::vector<PowerEvents::Token> sleepWakeObservers_;
    std::shared_ptr<Timer> accessibilityPollTimer_;
    bool isReady_ = false;
    bool shortcutPaused_ = false;
    std::optional<std::string> lastTranscription_;
    std::shared_ptr<UpdateController> updateController_;
    // Transcriptions run one after another on the global queue: the engine takes one at a time
    // anyway, and a backlog must not hold a blocked worker thread per waiting dictation.
    SerialLane transcriptions_;

    mutable std::mutex mutex_;
};

}  // namespace parlo
