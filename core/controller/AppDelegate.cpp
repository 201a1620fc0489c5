#include "controller/AppDelegate.h"
#include "controller/RecordingCancellation.h"

#include "audio/AudioDeviceManager.h"
#include "audio/RecordingStore.h"
#include "identity/PlatformTerms.h"
#include "ports/WeakCallback.h"
#include "speech/TranscriberError.h"
#include "text/Diagnostics.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>

namespace parlo {

namespace {

constexpr double accessibilityPollInterval = 0.5;

// Without windows (a controller driven on its own) there is nothing to show; the callbacks still
// reach the controller.
class HeadlessWindowCoordinator : public WindowCoordinator {
public:
    void showWelcome() override {}
    void showSettings() override {}
};

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(Environment environment) {
    return std::make_shared<AppDelegate>(Private{}, std::move(environment));
}

AppDelegate::AppDelegate(Private, Environment environment)
    : env_(std::move(environment)), recordingSoundFeedback_(env_.soundPlayer),
      updateController_(UpdateController::create(env_.mainQueue)),
      transcriptions_(env_.globalQueue) {
    if (!env_.windowCoordinator) env_.windowCoordinator = std::make_shared<HeadlessWindowCoordinator>();
    if (!env_.loadConfig) env_.loadConfig = [] { return Config::load(); };
    if (!env_.updateConfig) env_.updateConfig = [](const std::function<void(Config&)>& change) {
        Config::update(change);
    };
    if (!env_.sleep) env_.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    if (!env_.makeTextInserter) env_.makeTextInserter = [] { return std::make_shared<TextInserter>(DesktopServices{}); };
}

AppDelegate::~AppDelegate() {
    for (const auto& manager : hotkeyManagers_) manager->stop();
}

void AppDelegate::say(const std::string& line) const {
    Diagnostics::printLine(line);
}

void AppDelegate::onMain(std::function<void(AppDelegate&)> body) {
    env_.mainQueue->async(weakCallback(weak_from_this(), std::move(body)));
}

std::string AppDelegate::downloadLine(const char* prefix, double percent) {
    return std::string(prefix) + " " + std::to_string(static_cast<long long>(std::trunc(percent))) + "%";
}

void AppDelegate::postDownloadLine(std::optional<std::string> text, double percent) {
    onMain([text = std::move(text), percent](AppDelegate& self) {
        if (self.statusBar_) self.statusBar_->updateDownloadProgress(text, percent);
    });
}

void AppDelegate::postDownloadStart(const char* text) {
    onMain([](AppDelegate& self) { self.setState(StatusBarState::downloading()); });
    postDownloadLine(text, 0);
}

ModelDownloader::ProgressCallback AppDelegate::downloadProgress(const char* prefix) {
    return [this, prefix](double percent) { postDownloadLine(downloadLine(prefix, percent), percent); };
}

void AppDelegate::setState(StatusBarState state) {
    if (statusBar_) statusBar_->setState(std::move(state));
}

void AppDelegate::buildMenu() {
    if (statusBar_) statusBar_->buildMenu();
}

std::optional<Config> AppDelegate::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void AppDelegate::setConfig(const Config& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

std::shared_ptr<Transcriber> AppDelegate::transcriberSnapshot() const {
    std::lock_guard lock(mutex_);
    return transcriber_;
}

std::shared_ptr<TextInserter> AppDelegate::inserter() const {
    std::lock_guard lock(mutex_);
    return inserter_;
}

std::optional<AudioObjectID> AppDelegate::resolveDevice(const Config& config) const {
    return AudioDeviceManager::resolveConfiguredDeviceID(*env_.audioHardware, config.audioInputDeviceUID,
                                                         config.audioInputDeviceID);
}

// --- launch ---

void AppDelegate::applicationDidFinishLaunching() {
    statusBar_ = env_.makeStatusBar ? env_.makeStatusBar(*this) : std::make_shared<StatusBarController>();
    recorder_ = std::make_shared<AudioRecorder>(*env_.audioHardware);
    env_.windowCoordinator->installMainMenu();
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    updateController_->setUp(weakCallback(weak, [](AppDelegate& self) {
                                 if (!self.statusBar_) return false;
                                 const auto kind = self.statusBar_->state().kind;
                                 return kind == StatusBarState::Kind::recording ||
                                        kind == StatusBarState::Kind::transcribing ||
                                        kind == StatusBarState::Kind::downloading;
                             }),
                             env_.makeUpdateFramework);

    auto& windows = *env_.windowCoordinator;
    windows.canCheckForUpdates = [updates = std::weak_ptr<UpdateController>(updateController_)] {
        const auto controller = updates.lock();
        return controller && controller->canCheckForUpdates();
    };
    windows.checkForUpdates = [updates = std::weak_ptr<UpdateController>(updateController_)] {
        if (const auto controller = updates.lock()) controller->checkForUpdates();
    };
    windows.applyConfig = weakCallback(weak, [](AppDelegate& self, const Config& config) {
        self.applyConfigChange(config);
    });
    windows.setShortcutPaused = weakCallback(weak, [](AppDelegate& self, bool paused) {
        self.setShortcutPaused(paused);
    });
    windows.permissionsReady = weakCallback(weak, [](AppDelegate& self) { self.continueSetupAfterWelcome(); });
    windows.welcomeClosed = weakCallback(weak, [](AppDelegate& self) { self.buildMenu(); });

    registerSleepWakeObservers();
    env_.globalQueue->async(weakCallback(weak, [](AppDelegate& self) { self.setup(); }));
}

// --- setup (global queue) ---

void AppDelegate::setup() {
    try {
        setupInner();
    } catch (const std::exception& error) {
        const std::string description = error.what();
        say("Fatal setup error: " + description);
        onMain([description](AppDelegate& self) { self.setState(StatusBarState::error(description)); });
        postDownloadLine(std::nullopt, 0);
    }
}

void AppDelegate::setupInner() {
    const Config loaded = env_.loadConfig();
    setConfig(loaded);
    // The inserter asks the keyboard layout for the paste key: a main-thread service on X11.
    onMain([](AppDelegate& self) {
        auto inserter = self.env_.makeTextInserter();
        std::lock_guard lock(self.mutex_);
        self.inserter_ = std::move(inserter);
    });
    migrateAudioDeviceUIDIfNeeded();

    const Config config = *this->config();
    recorder_->setPreferredDeviceID(resolveDevice(config));
    recorder_->setVoiceProcessingEnabled(config.isVoiceProcessingEnabled());
    if (Config::effectiveMaxRecordings(config.maxRecordings) == 0) RecordingStore::deleteAllRecordings();
    {
        auto transcriber = makeTranscriber(config);
        std::lock_guard lock(mutex_);
        transcriber_ = std::move(transcriber);
    }
    onMain([](AppDelegate& self) {
        if (self.statusBar_) {
            self.statusBar_->setReprocessHandler(
                weakCallback(self.weak_from_this(), [](AppDelegate& owner, const std::filesystem::path& url) {
                    owner.reprocess(url);
                }));
        }
        self.buildMenu();
    });

    if (!env_.speech.engineAvailable()) {
        const std::string message = TranscriberError::whisperNotFound().what();
        say("Error: " + message);
        onMain([message](AppDelegate& self) {
            self.setState(StatusBarState::error(message));
            self.buildMenu();
        });
        return;
    }

    const bool welcomeCompleted =
        !env_.userDefaults || env_.userDefaults->boolForKey(UserDefaults::welcomeCompletedKey);
    if (!welcomeCompleted) {
        onMain([](AppDelegate& self) { self.env_.windowCoordinator->showWelcome(); });
        return;
    }

    const PermissionOperations& permissions = env_.permissions;
    const bool upgraded = permissions.didUpgrade && permissions.didUpgrade();
    if (!permissions.isAccessibilityTrusted() && upgraded) {
        say("Accessibility: version changed and permission is not granted; resetting stale entry...");
        if (permissions.resetAccessibility && permissions.resetAccessibility()) {
            if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
            env_.sleep(1.0);
        } else {
            say(PlatformTerms::current().accessibilityResetFailedLine);
        }
    }
    if (permissions.ensureMicrophone) permissions.ensureMicrophone();
    if (permissions.isAccessibilityTrusted()) {
        say("Accessibility: granted");
        if (permissions.recordCurrentVersion) permissions.recordCurrentVersion();
        finishSetup();
        return;
    }
    say("Accessibility: not granted");
    say("Waiting for Accessibility permission...");
    onMain([](AppDelegate& self) {
        self.setState(StatusBarState::waitingForPermission());
        self.buildMenu();
        const PermissionOperations& ops = self.env_.permissions;
        if (ops.promptForAccessibility) ops.promptForAccessibility();
        if (ops.openAccessibilitySettings) ops.openAccessibilitySettings();
        self.startAccessibilityPolling();
    });
}

void AppDelegate::finishSetup() {
    const Config config = *this->config();
    const SpeechEngineOperations& speech = env_.speech;

    if (!speech.findModel(config.modelSize)) {
        postDownloadStart(speechModelDownloadText);
        say(speechModelDownloadText);
        speech.downloadModel(config.modelSize, downloadProgress(speechModelDownloadText));
        postDownloadLine(std::nullopt, 0);
    }

    if (const auto model = speech.findModel(config.modelSize); model && !speech.isValidModel(*model)) {
        const std::string message =
            "The speech model file is damaged. Pick the model again in the Parlo menu to download a fresh copy.";
        say("Error: " + message);
        onMain([message](AppDelegate& self) {
            self.setState(StatusBarState::error(message));
            self.buildMenu();
        });
        return;
    }

    if (config.isVADEnabled() && !speech.vadModelAvailable()) {
        postDownloadStart(pauseDetectorDownloadText);
        speech.downloadVAD(downloadProgress(pauseDetectorDownloadText));
        postDownloadLine(std::nullopt, 0);
    }

    onMain([](AppDelegate& self) { self.startListening(); });
}

void AppDelegate::continueSetupAfterWelcome() {
    if (env_.permissions.recordCurrentVersion) env_.permissions.recordCurrentVersion();
    finishSetupInBackground();
}

// --- waiting for Accessibility (main thread) ---

void AppDelegate::startAccessibilityPolling() {
    if (accessibilityPollTimer_) return;
    accessibilityPollTimer_ = env_.mainQueue->scheduleRepeating(
        MainQueue::Duration(accessibilityPollInterval),
        weakCallback(weak_from_this(), [](AppDelegate& self) { self.resumeWhenAccessibilityGranted(); }));
    resumeWhenAccessibilityGranted();
}

void AppDelegate::resumeWhenAccessibilityGranted() {
    if (!env_.permissions.isAccessibilityTrusted()) return;
    if (accessibilityPollTimer_) {
        accessibilityPollTimer_->invalidate();
        accessibilityPollTimer_.reset();
    }
    say("Accessibility: granted");
    if (env_.permissions.recordCurrentVersion) env_.permissions.recordCurrentVersion();
    finishSetupInBackground();
}

// After the welcome and after the Accessibility poll alike, a failure shows in the status item:
// it would otherwise stay on "downloading" with no way out but a restart.
void AppDelegate::finishSetupInBackground() {
    env_.globalQueue->async(weakCallback(weak_from_this(), [](AppDelegate& self) {
        try {
            self.finishSetup();
        } catch (const std::exception& error) {
            const std::string description = error.what();
            self.say("Fatal setup error: " + description);
            self.onMain([description](AppDelegate& owner) {
                owner.setState(StatusBarState::error(description));
                owner.buildMenu();
            });
        }
    }));
}

// --- termination ---

void AppDelegate::applicationWillTerminate() {
    if (accessibilityPollTimer_) {
        accessibilityPollTimer_->invalidate();
        accessibilityPollTimer_.reset();
    }
    if (recorder_) recorder_->teardown();
    // A take cut short by quitting is never transcribed; its file must not be left behind.
    if (recordingLifecycle_.isRecording) {
        recordingLifecycle_.isRecording = false;
        RecordingCancellation::discardTrackedPartialRecording(currentRecordingURL_);
    }
    unregisterSleepWakeObservers();
}

}  // namespace parlo
