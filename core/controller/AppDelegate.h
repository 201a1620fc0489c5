#pragma once

#include "audio/AudioHardware.h"
#include "audio/AudioRecorder.h"
#include "config/Config.h"
#include "controller/DictationPipeline.h"
#include "controller/HotkeyManager.h"
#include "controller/PermissionOperations.h"
#include "controller/SetupSequence.h"
#include "controller/SpeechEngineOperations.h"
#include "controller/TextInserter.h"
#include "controller/UpdateController.h"
#include "menubar/StatusBarController.h"
#include "ports/KeyEventMonitor.h"
#include "ports/MainQueue.h"
#include "ports/PowerEvents.h"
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

// The running application: owns one of each working object (status item, recorder, transcriber,
// text inserter, configuration), applies configuration changes and reacts to sleep and wake. Its
// two jobs have their own types: the one-time setup that ends in listening for the hotkey
// (SetupSequence) and the dictation pipeline that turns each press into text (DictationPipeline),
// each with its own state, reaching the controller only through its Owner interface; the
// operations keep their names here.
//
// Threads: every public operation runs on the main thread except setup(), setupInner() and
// finishSetup(), which run on the global queue. The configuration, transcriber and inserter are
// shared with those tasks under `mutex_`; a transcription takes a snapshot of the configuration and
// the transcriber on the main thread when it is submitted, so a change made meanwhile never mixes
// into a running dictation.
class AppDelegate final : public std::enable_shared_from_this<AppDelegate>,
                    private SetupSequence::Owner,
                    private DictationPipeline::Owner {
public:
    // Everything the controller uses from the platform, handed in by the application's start and
    // grouped by what uses it.
    struct Environment {
        // Threads and time: every part runs on these queues.
        struct System {
            std::shared_ptr<MainQueue> mainQueue;      // required
            std::shared_ptr<GlobalQueue> globalQueue;  // required
            // Blocks the setup thread; null: std::this_thread::sleep_for.
            std::function<void(double seconds)> sleep;
            std::shared_ptr<PowerEvents> powerEvents;  // null: no sleep and wake handling
            // The self-update framework, when an update feed is configured; null: no updates to check.
            UpdateController::FrameworkFactory makeUpdateFramework;
        };
        // The recorder's device and the dictation's feedback sounds.
        struct Audio {
            AudioHardware* hardware = nullptr;       // required; outlives the controller
            std::shared_ptr<SoundPlayer> soundPlayer;  // null: silent
        };
        // The pipeline's ends on the desktop: keys in, text out, and the permission it needs.
        struct Desktop {
            std::shared_ptr<KeyEventMonitor> keyEventMonitor;
            // True while the session is locked: the hotkey then starts nothing. Null: never locked.
            std::function<bool()> sessionLocked;
            std::shared_ptr<TextInsertionPasteboard> pasteboard;  // where a re-transcription is copied
            // Builds a text inserter on the main thread; null: one without desktop services, which pastes nothing.
            std::function<std::shared_ptr<TextInserter>()> makeTextInserter;
            PermissionOperations permissions;
            // Runs the task on the main thread once the hotkey routes report keys (a desktop portal
            // answers some time after the start); null: at once. "Ready." waits for it.
            std::function<void(std::function<void()>)> whenHotkeyReady;
            // Where the desktop asks a consent of its own before Parlo may press the paste keys (a
            // portal's dialog): what a refusal says while it stands (absent: allowed, or still
            // being asked), and where a callback is handed that runs on the main thread after each
            // change of the answer. Null: no such consent.
            struct PasteConsent {
                std::function<std::optional<std::string>()> refusal;
                std::function<void(std::function<void()>)> watch;
            };
            PasteConsent pasteConsent;
        };
        // What the user sees: the status item, the windows and what the welcome left behind.
        struct Views {
            // Builds the status item at launch; null: a status item that only records its state.
            std::function<std::shared_ptr<StatusBarController>(AppDelegate&)> makeStatusBar;
            std::shared_ptr<WindowCoordinator> windowCoordinator;  // null: no windows
            std::shared_ptr<UserDefaults> userDefaults;            // null: the welcome reads as completed
        };
        // Load and locked load-change-save of the configuration file; null: Config's own.
        struct ConfigFile {
            std::function<Config()> load;
            std::function<void(const std::function<void(Config&)>&)> update;
        };

        System system;
        Audio audio;
        SpeechEngineOperations speech;  // required: the real engine is the application's to choose
        Desktop desktop;
        Views views;
        ConfigFile configFile;
    };

    static constexpr const char* speechModelDownloadText = SetupSequence::speechModelDownloadText;
    static constexpr const char* pauseDetectorDownloadText = SetupSequence::pauseDetectorDownloadText;

    static std::shared_ptr<AppDelegate> create(Environment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- launch, setup, termination ---
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void setup() { setup_.run(); }
    void setupInner() { setup_.runSteps(); }
    void finishSetup() { setup_.finish(); }
    void continueSetupAfterWelcome() { setup_.continueAfterWelcome(); }
    void startAccessibilityPolling() { setup_.startAccessibilityPolling(); }
    void resumeWhenAccessibilityGranted() { setup_.resumeWhenAccessibilityGranted(); }

    // --- dictation ---
    void startListening();
    void handleKeyDown() { pipeline_.keyDown(); }
    void handleKeyUp() { pipeline_.keyUp(); }
    std::string postProcess(const std::string& text) const;
    void reprocess(const std::filesystem::path& audioURL) { pipeline_.reprocess(audioURL); }
    static std::shared_ptr<Transcriber> makeTranscriber(const Config& config) {
        return DictationPipeline::makeTranscriber(config);
    }

    // --- run-time changes and power events ---
    void applyConfigChange(const Config& config);
    void reloadConfig();
    void migrateAudioDeviceUIDIfNeeded() override;
    void registerSleepWakeObservers();
    void unregisterSleepWakeObservers();
    void handleSystemWillSleep();
    void handleSystemDidWake();
    void resetRecordingStatusToIdleIfNeeded();

    // --- what the status menu and the tests read ---
    const std::optional<std::string>& lastTranscription() const { return pipeline_.lastTranscription(); }
    std::optional<Config> config() const override;
    bool isReady() const { return pipeline_.isListening(); }
    bool isRecording() const { return pipeline_.isRecording(); }
    bool shortcutPaused() const { return pipeline_.shortcutPaused(); }
    void setShortcutPaused(bool paused) { pipeline_.setShortcutPaused(paused); }
    StatusBarController* statusBar() const { return statusBar_.get(); }
    AudioRecorder* recorder() const { return recorder_.get(); }
    const std::vector<std::shared_ptr<HotkeyManager>>& hotkeyManagers() const { return pipeline_.hotkeyManagers(); }
    const std::optional<std::filesystem::path>& currentRecordingURL() const { return pipeline_.currentRecordingURL(); }
    bool isPollingForAccessibility() const { return setup_.isPollingForAccessibility(); }
    // Ready for the next dictation: idle, or the desktop's refusal of the paste keys standing in for idle.
    bool isIdle() const override;

private:
    struct Private {};

public:
    AppDelegate(Private, Environment environment);

private:
    static Environment withDefaults(Environment environment);
    SetupSequence::Services setupServices() const;
    DictationPipeline::Services pipelineServices() const;

    // --- what the setup and the pipeline ask of the controller ---
    std::weak_ptr<void> lifetime() override { return weak_from_this(); }
    std::optional<StatusBarState> shownState() const override;
    void renewInserter() override;
    void connectMenu() override;
    void offerTryAgain(std::function<void()> retry) override;
    void listen(const Config& config) override;

    // While the desktop refuses the paste keys, the resting states (idle, waiting for permission)
    // show that refusal as the error instead, with the way to ask again.
    void setState(StatusBarState state) override;
    // Main thread: the desktop's answer on the paste keys changed.
    void pasteConsentChanged();
    void buildMenu() override;
    // Main thread: the status item shows the error, with the menu rebuilt around it.
    void showError(const std::string& description) override;
    // Any thread: prints `line`, then shows `description` as the status item's error on the main thread.
    void reportError(const std::string& line, const std::string& description) override;
    void startBackgroundDownload(const Config& config, bool modelMissing, bool vadMissing);
    void downloadMissingModels(const Config& config, bool modelMissing, bool vadMissing);
    std::optional<AudioObjectID> resolveDevice(const Config& config) const override;
    // The model the dictations use now, when it is on disk.
    std::optional<std::string> modelInUse() const;
    // Main thread, after a download: dictations switch to the model now on disk if it is still the chosen one.
    void useDownloadedModel(const std::string& modelSize);
    std::shared_ptr<Transcriber> transcriberSnapshot() const override;
    void setTranscriber(std::shared_ptr<Transcriber> transcriber) override;
    std::shared_ptr<TextInserter> inserter() const override;
    void setConfig(const Config& config) override;
    void say(const std::string& line) const override;
    // Runs the body on the main queue unless the controller is gone by then.
    void onMain(std::function<void(AppDelegate&)> body);
    static std::string downloadLine(const char* prefix, double percent);
    // From any thread: the status item's download line, and the state with the line's first text.
    void postDownloadLine(std::optional<std::string> text, double percent) override;
    void postDownloadStart(const char* text) override;
    ModelDownloader::ProgressCallback downloadProgress(const char* prefix) override;

    Environment env_;

    std::shared_ptr<StatusBarController> statusBar_;
    std::shared_ptr<AudioRecorder> recorder_;
    std::shared_ptr<Transcriber> transcriber_;   // under mutex_
    std::shared_ptr<TextInserter> inserter_;     // under mutex_
    std::optional<Config> config_;               // under mutex_
    std::vector<PowerEvents::Token> sleepWakeObservers_;
    // The resting state the paste-key refusal stands in for while it shows; none: it does not show.
    std::optional<StatusBarState> coveredByRefusal_;
    std::shared_ptr<UpdateController> updateController_;
    SetupSequence setup_;
    DictationPipeline pipeline_;

    mutable std::mutex mutex_;
};

}  // namespace parlo
