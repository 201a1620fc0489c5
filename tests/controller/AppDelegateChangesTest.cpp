/*
 * Tests how AppDelegate reacts to a changed Config, to sleep and wake, and to an old numeric
 * device setting, all on the ControllerHarness fixture. launch() builds the delegate from the
 * fixture's config, and flags such as modelPresent, vadPresent and downloadError, set before a
 * change, decide which fake downloads run and how they end. The main queue runs on simulated time
 * through runUntilIdle() and advance(), and settle() comes before any check of work done off the
 * main thread.
 */
#include "ControllerHarness.h"
#include "download/LoopbackModelServer.h"
#include "support/ScopedEnvironment.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <fstream>
#include <thread>

namespace parlo {
namespace {

using testing::ElementsAre;
using Kind = StatusBarState::Kind;

// The fixture adds nothing, so every member used below comes from ControllerHarness.
class AppDelegateChangesTest : public test::ControllerHarness {};

TEST_F(AppDelegateChangesTest, ChangeRebuildsTheHotkeysAndFetchesAMissingModelOnce) {
    auto delegate = launch();
    Config next = config;
    next.modelSize = "small";
    next.setHotkey(HotkeyConfig{49, {"control"}});
    // Cleared after launch and before the change, so only the change finds the model missing and
    // asks for it.
    modelPresent = false;
    std::vector<std::string> seen;
    // Runs while the download is under way; re-applying the same config there must start no second
    // download, and the progress text it records shows the first one still running.
    duringDownload = [&] {
        // A second change while the first download runs starts no other download.
        delegate->applyConfigChange(next);
        main->runUntilIdle();
        seen.push_back(delegate->statusBar()->downloadProgress().value_or("none"));
    };
    delegate->applyConfigChange(next);
    EXPECT_EQ(state(*delegate), Kind::downloading);
    EXPECT_EQ(delegate->statusBar()->downloadProgress(), "Downloading the speech model…");
    settle();
    // Exactly one element: the change made inside duringDownload did not add a second "small".
    EXPECT_THAT(downloads, ElementsAre("small"));
    EXPECT_THAT(seen, ElementsAre("Downloading the speech model… 42%"));
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_TRUE(printed("Config updated: lang=en model=small hotkey=" + next.hotkeySummary()));

    // Only the new hotkey starts a recording now.
    press(f5);
    EXPECT_FALSE(delegate->isRecording());
    // Key code 49 with the control flag, not a repeat (the last field), matches the new hotkey
    // built from the same values.
    keys->emitGlobal({KeyEvent::Type::keyDown, 49, HotkeyConfig::flag("control").value(), false});
    EXPECT_TRUE(delegate->isRecording());
}

// A model chosen while its download is held back by the (loopback) host: dictations meanwhile use
// the model on disk and say so, and switch to the chosen one once it has arrived.
TEST_F(AppDelegateChangesTest, DictationsUseTheModelOnDiskWhileTheChosenOneDownloads) {
    test::LoopbackModelServer server;
    test::ScopedEnvironment endpoint{"PARLO_MODEL_ENDPOINT", server.endpoint()};
    test::ScopedEnvironment mirror{"HF_ENDPOINT", std::nullopt};
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // The handler blocks on the condition variable until open is set, so the base.en download
    // stays held while the test dictates; then it serves a body with the same first four bytes as
    // the file on disk, followed by 300 KiB.
    server.route("/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin",
                 [&](const httplib::Request&, httplib::Response& response) {
                     std::unique_lock lock(gate);
                     opened.wait(lock, [&] { return open; });
                     response.set_content("lmgg" + std::string(300 * 1024, 'x'), "application/octet-stream");
                 });
    const auto models = home.supportDir() / "models";
    std::filesystem::create_directories(models);
    // A tiny.en file on disk gives the controller a model to fall back on while base.en is
    // missing.
    std::ofstream(models / "ggml-tiny.en.bin") << "lmgg" << std::string(1024, 'x');
    realModels = true;
    config.modelSize = "tiny.en";
    auto delegate = launch();

    Config next = config;
    next.modelSize = "base.en";
    delegate->applyConfigChange(next);
    EXPECT_TRUE(printed("Dictating with the model tiny.en until base.en is downloaded."));
    // The queued download task runs on its own thread, because the route handler blocks and would
    // otherwise stall the test's thread.
    auto download = global->takeNext();
    ASSERT_TRUE(download);
    std::thread downloader(download);
    // open is set under the mutex before notify_all, so the waiting handler cannot miss the
    // wakeup; join only when joinable, so calling this twice is harmless.
    const auto letThrough = [&] {
        {
            std::lock_guard lock(gate);
            open = true;
        }
        opened.notify_all();
        if (downloader.joinable()) downloader.join();
    };
    // Whatever fails below, the host lets go and the download ends before the test does.
    const std::shared_ptr<void> finally(nullptr, [&](void*) { letThrough(); });
    dictate();
    settle();
    EXPECT_THAT(transcribedModels, ElementsAre("tiny.en"));
    EXPECT_TRUE(printed("Model used: tiny.en (base.en is not downloaded yet)"));
    EXPECT_EQ(pasteboard->string(), "hello world") << "the words were not lost";
    // The file still being absent proves the dictation above really ran while base.en was held
    // back.
    EXPECT_FALSE(std::filesystem::exists(models / "ggml-base.en.bin")) << "the download was not held back";

    letThrough();
    settle();
    ASSERT_TRUE(std::filesystem::exists(models / "ggml-base.en.bin"));
    EXPECT_TRUE(printed("Model: base.en"));
    main->advance(2.0);
    dictate();
    settle();
    EXPECT_THAT(transcribedModels, ElementsAre("tiny.en", "base.en"));
}

TEST_F(AppDelegateChangesTest, EnablingPauseDetectionFetchesOnlyItsModel) {
    auto delegate = launch();
    // The speech model stays present, so turning on voice activity detection should fetch only the
    // "vad" file.
    vadPresent = false;
    Config next = config;
    next.voiceActivityDetection = true;
    delegate->applyConfigChange(next);
    EXPECT_EQ(delegate->statusBar()->downloadProgress(), "Downloading the pause detector…");
    settle();
    EXPECT_THAT(downloads, ElementsAre("vad"));
}

TEST_F(AppDelegateChangesTest, FailedDownloadAfterAChangeStaysAnError) {
    auto delegate = launch();
    modelPresent = false;
    downloadError = "No connection.";
    Config next = config;
    next.modelSize = "tiny";
    delegate->applyConfigChange(next);
    settle();
    // Ten seconds later the error still stands, so no timer clears a download failure.
    main->advance(10);
    EXPECT_TRUE(printed("Error downloading model: No connection."));
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error("No connection."));
}

TEST_F(AppDelegateChangesTest, SleepDuringARecordingDropsItAndReleasesTheMicrophone) {
    auto delegate = launch();
    press();
    // Audio is delivered so a partial recording file exists for the sleep to remove.
    hardware.deliver(800);
    const auto partial = delegate->currentRecordingURL();
    ASSERT_TRUE(partial);
    power->post(PowerEvents::Event::willSleep);
    EXPECT_FALSE(delegate->isRecording());
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_FALSE(std::filesystem::exists(*partial));
    // No live audio units means the microphone was released and not merely paused.
    EXPECT_EQ(hardware.liveUnits(), 0);

    power->post(PowerEvents::Event::didWake);
    release();
    settle();
    EXPECT_TRUE(transcribedFiles.empty()) << "the release after wake finds nothing to stop";
    // The single sound is the start sound from before sleep; neither the drop nor the release
    // after wake plays one.
    EXPECT_TRUE(sounds->played.size() == 1u);
}

TEST_F(AppDelegateChangesTest, OldNumericDeviceSettingMovesToItsStableName) {
    // The device has both the numeric id 81 and a stable uid, and the config names it only by the
    // number, so launch has something to migrate.
    hardware.devices.push_back({.id = 81, .uid = "alsa_input.usb-mic", .name = "USB Mic",
                                .transportType = 0, .inputTerminalTypes = {0}, .outputTerminalTypes = {}});
    config.audioInputDeviceID = 81;
    auto delegate = launch();
    EXPECT_EQ(config.audioInputDeviceUID, "alsa_input.usb-mic");
    EXPECT_EQ(config.audioInputDeviceID, 81u) << "the numeric setting stays";
    // The migration saves the config exactly once.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(delegate->config()->audioInputDeviceUID, "alsa_input.usb-mic");
}

}  // namespace
}  // namespace parlo
