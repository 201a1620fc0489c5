#pragma once

#include "controller/AppDelegate.h"
#include "fakes/FakeAudioHardware.h"
#include "fakes/FakeKeyEventMonitor.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePowerEvents.h"
#include "fakes/FakeSoundPlayer.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWindowCoordinator.h"
#include "fakes/ManualGlobalQueue.h"
#include "fakes/ManualMainQueue.h"
#include "support/CapturedDiagnostics.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace parlo::test {

// The application controller on fakes: virtual-time main queue, a global queue the test runs by
// hand, fake audio hardware, key monitor, pasteboard, sounds, power events and window coordinator,
// and scripted engine and permission answers. Lines the controller prints are collected.
class ControllerHarness : public testing::Test {
protected:
    static constexpr std::uint16_t f5 = 96;

    ControllerHarness() {
        hardware.defaultInputDevice = 81;
        hardware.defaultOutputDevice = 73;
        defaults->setBool("welcomeCompleted", true);
        config.setHotkey(HotkeyConfig{f5, {}});
        config.soundFeedback = true;
        // The fake microphone's steady level holds no speech; the filter's own tests turn it on.
        config.phantomFilter = false;
        // Files the engine operations report are only looked at by name.
        modelPath = home.path() / "ggml-base.en.bin";
    }

    AppDelegate::Environment environment() {
        AppDelegate::Environment env;
        env.system.mainQueue = main;
        env.system.globalQueue = global;
        env.audio.hardware = &hardware;
        env.desktop.keyEventMonitor = keys;
        env.views.windowCoordinator = windows;
        env.views.userDefaults = defaults;
        env.audio.soundPlayer = sounds;
        env.system.powerEvents = power;
        env.desktop.pasteboard = pasteboard;
        env.desktop.sessionLocked = [this] { return sessionLocked; };
        env.desktop.makeTextInserter = [this] {
            TextInserter::Parts parts;
            parts.pasteKeyCode = 9;
            parts.pasteboardProvider = [this] { return pasteboard; };
            parts.pasteAction = [this](std::uint16_t, PasteShortcut) { ++pastes; };
            parts.focusedTextInputProvider = [this] { return focusedTextInput; };
            parts.focusedWindowProvider = [this] { return focusedWindow; };
            parts.scheduleRestore = [this](double delay, std::function<void()> restore) {
                main->asyncAfter(MainQueue::Duration(delay), std::move(restore));
            };
            return std::make_shared<TextInserter>(DesktopServices{}, parts);
        };
        env.speech = {
            .engineAvailable = [this] { return engineAvailable; },
            .findModel = [this](const std::string&) -> std::optional<std::filesystem::path> {
                if (modelPresent) return modelPath;
                return std::nullopt;
            },
            .isValidModel = [this](const std::filesystem::path&) { return modelValid; },
            .vadModelAvailable = [this] { return vadPresent; },
            .downloadModel = [this](const std::string& size, const ModelDownloader::ProgressCallback& progress) {
                downloads.push_back(size);
                if (downloadError) throw std::runtime_error(*downloadError);
                progress(42.7);
                if (duringDownload) duringDownload();
                modelPresent = true;
            },
            .downloadVAD = [this](const ModelDownloader::ProgressCallback&) {
                downloads.push_back("vad");
                if (duringDownload) duringDownload();
                vadPresent = true;
            },
            .transcribe = [this](const Transcriber& transcriber, const std::filesystem::path& audio) {
                {
                    // Parts of a take go to the engine from a thread of their own.
                    std::lock_guard lock(engineMutex);
                    transcribedWith.push_back(transcriber.language());
                    transcribedModels.push_back(transcriber.modelSize());
                    transcribedFiles.push_back(audio);
                }
                if (duringTranscription) duringTranscription();
                if (engineError) throw std::runtime_error(*engineError);
                return engineAnswer ? engineAnswer(transcriber, audio) : engineText;
            },
            .prewarm = [this](const Transcriber& transcriber) { prewarmedWith.push_back(transcriber.modelSize()); },
            .detectSpeech = detectSpeech,
        };
        if (realModels) {
            env.speech.findModel = [](const std::string& size) { return Transcriber::findModel(size); };
            env.speech.downloadModel = [](const std::string& size, const ModelDownloader::ProgressCallback& progress) {
                ModelDownloader::download(size, progress);
            };
        }
        env.desktop.permissions = {
            .isAccessibilityTrusted = [this] { return trusted; },
            .promptForAccessibility = [this] { ++accessibilityPrompts; },
            .openAccessibilitySettings = [this] { ++settingsOpened; },
            .resetAccessibility = [this] {
                ++resets;
                return resetSucceeds;
            },
            .didUpgrade = [this] { return upgraded; },
            .recordCurrentVersion = [this] { ++versionRecords; },
            .ensureMicrophone = [this] { ++microphoneRequests; },
        };
        env.system.sleep = [this](double seconds) { sleeps.push_back(seconds); };
        env.configFile.load = [this] { return config; };
        env.configFile.update = [this](const std::function<void(Config&)>& change) {
            if (saveFails) throw std::runtime_error("disk full");
            change(config);
            ++saves;
        };
        return env;
    }

    // Launches and runs setup and everything it queues, as far as it goes without the test.
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = AppDelegate::create(environment());
        delegate->applicationDidFinishLaunching();
        settle();
        return delegate;
    }

    // Runs background and main-queue work until both are quiet (virtual time does not move).
    void settle() {
        while (global->runAll() + main->runUntilIdle() > 0) {
        }
    }

    void press(std::uint16_t code = f5) { keys->emitGlobal({KeyEvent::Type::keyDown, code, 0, false}); }
    void release(std::uint16_t code = f5) { keys->emitGlobal({KeyEvent::Type::keyUp, code, 0, false}); }
    // Key down, some audio, key up: a finished recording handed to the engine.
    void dictate() {
        press();
        for (int i = 0; i < 3; ++i) hardware.deliver(512);
        release();
    }

    StatusBarState::Kind state(const AppDelegate& delegate) const { return delegate.statusBar()->state().kind; }
    // The standard-output lines since the last clearLines().
    std::vector<std::string> lines() const {
        const std::vector<std::string> all = diagnostics.standardOutput();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(cleared, all.size())), all.end()};
    }
    void clearLines() { cleared = diagnostics.standardOutput().size(); }
    bool printed(const std::string& line) const {
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    TempHome home;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualGlobalQueue> global = std::make_shared<ManualGlobalQueue>();
    FakeAudioHardware hardware;
    std::shared_ptr<FakeKeyEventMonitor> keys = std::make_shared<FakeKeyEventMonitor>();
    std::shared_ptr<FakeWindowCoordinator> windows = std::make_shared<FakeWindowCoordinator>();
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<FakeSoundPlayer> sounds = std::make_shared<FakeSoundPlayer>();
    std::shared_ptr<FakePowerEvents> power = std::make_shared<FakePowerEvents>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();

    Config config;
    std::filesystem::path modelPath;
    bool engineAvailable = true;
    bool modelPresent = true;
    bool modelValid = true;
    bool vadPresent = true;
    std::optional<std::string> downloadError;
    std::function<void()> duringDownload;       // runs inside each download, after its progress
    std::function<void()> duringTranscription;  // runs inside each engine run
    std::optional<std::string> engineError;
    std::string engineText = "hello world";
    // Set before launch: the engine's text read from the audio, and the voice-activity model.
    std::function<std::string(const Transcriber&, const std::filesystem::path&)> engineAnswer;
    std::function<std::optional<std::vector<SpeechSpan>>(const Transcriber&, const std::filesystem::path&)> detectSpeech;
    std::mutex engineMutex;  // guards the transcribed… lists
    std::vector<std::string> prewarmedWith;
    std::optional<bool> focusedTextInput = true;
    std::optional<std::string> focusedWindow;  // none: the desktop cannot tell
    bool trusted = true;
    bool upgraded = false;
    bool resetSucceeds = true;
    bool saveFails = false;
    bool realModels = false;  // model files are looked for and downloaded for real

    int pastes = 0;
    bool sessionLocked = false;
    int accessibilityPrompts = 0;
    int settingsOpened = 0;
    int resets = 0;
    int versionRecords = 0;
    int microphoneRequests = 0;
    int saves = 0;
    std::vector<double> sleeps;
    std::vector<std::string> downloads;
    std::vector<std::string> transcribedWith;
    std::vector<std::string> transcribedModels;
    std::vector<std::filesystem::path> transcribedFiles;
    CapturedDiagnostics diagnostics;
    std::size_t cleared = 0;
};

}  // namespace parlo::test
