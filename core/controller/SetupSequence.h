#pragma once

#include "audio/AudioRecorder.h"
#include "config/Config.h"
#include "controller/PermissionOperations.h"
#include "controller/SpeechEngineOperations.h"
#include "menubar/StatusBarState.h"
#include "ports/MainQueue.h"
#include "ports/UserDefaults.h"
#include "speech/ModelDownloader.h"
#include "speech/Transcriber.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlo {

// The one-time setup that ends in listening for the hotkey: the configuration, the engine check,
// the welcome, the Accessibility permission (waiting for it when needed) and the models still to
// download. It sets up the controller's objects through Owner and reports through it.
//
// Threads: run(), runSteps(), finish() and finishOfferingRetry() on the global queue; the rest on the
// main thread.
class SetupSequence {
public:
    // What the setup asks of the controller that runs it.
    class Owner {
    public:
        // Held weakly by every task the setup leaves on a queue: it runs only while the owner lives.
        virtual std::weak_ptr<void> lifetime() = 0;
        virtual void say(const std::string& line) const = 0;
        // Any thread: prints `line`, then shows `description` as the error on the main thread.
        virtual void reportError(const std::string& line, const std::string& description) = 0;
        virtual void setState(StatusBarState state) = 0;
        virtual void buildMenu() = 0;
        virtual std::optional<Config> config() const = 0;
        virtual void setConfig(const Config& config) = 0;
        // Main thread: a text inserter for the session as it is now.
        virtual void renewInserter() = 0;
        virtual void migrateAudioDeviceUIDIfNeeded() = 0;
        virtual std::optional<AudioObjectID> resolveDevice(const Config& config) const = 0;
        virtual std::shared_ptr<Transcriber> transcriberSnapshot() const = 0;
        virtual void setTranscriber(std::shared_ptr<Transcriber> transcriber) = 0;
        // From any thread: the status item's download line, and the state with the line's first text.
        virtual void postDownloadLine(std::optional<std::string> text, double percent) = 0;
        virtual void postDownloadStart(const char* text) = 0;
        virtual ModelDownloader::ProgressCallback downloadProgress(const char* prefix) = 0;
        // Main thread: the status menu, wired to the configuration now loaded.
        virtual void connectMenu() = 0;
        // Main thread: the status item offers `retry` beside the error it shows.
        virtual void offerTryAgain(std::function<void()> retry) = 0;
        // Main thread: the hotkeys go live with the configuration's.
        virtual void listen(const Config& config) = 0;

    protected:
        ~Owner() = default;
    };

    // The platform's parts the setup uses.
    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<GlobalQueue> globalQueue;
        std::function<void(double seconds)> sleep;  // blocks the setup thread
        std::function<Config()> loadConfig;
        SpeechEngineOperations speech;
        PermissionOperations permissions;
        std::shared_ptr<UserDefaults> userDefaults;  // null: the welcome reads as completed
        std::function<void()> showWelcome;
        // See AppDelegate::Environment::Desktop::whenHotkeyReady.
        std::function<void(std::function<void()>)> whenHotkeyReady;
        std::shared_ptr<AudioRecorder> recorder;
    };

    static constexpr const char* speechModelDownloadText = "Downloading the speech model…";
    static constexpr const char* pauseDetectorDownloadText = "Downloading the pause detector…";

    SetupSequence(Owner& owner, Services services) : owner_(owner), services_(std::move(services)) {}

    // runSteps(), with a failure shown in the status item.
    void run();
    void runSteps();
    // The models, then listening.
    void finish();
    void continueAfterWelcome();
    void startAccessibilityPolling();
    void resumeWhenAccessibilityGranted();
    bool isPollingForAccessibility() const { return accessibilityPollTimer_ != nullptr; }
    void stopAccessibilityPolling();
    // The end of setup: the hotkeys are live and the status item says ready.
    void startListening();

private:
    void finishInBackground();
    void finishOfferingRetry();
    // Runs the body on the main queue unless the owner is gone by then.
    void onMain(std::function<void(SetupSequence&)> body);

    Owner& owner_;
    const Services services_;
    std::shared_ptr<Timer> accessibilityPollTimer_;
};

}  // namespace parlo
