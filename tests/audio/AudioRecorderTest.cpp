/*
 * Tests AudioRecorder, which runs each recording on its own queue and builds a fresh capture unit
 * per recording against FakeAudioHardware. The fake's onCall hook checks that every hardware call
 * happens on that queue, and it advances fake time to fix the logged set-up and start delays. The
 * tests cover the start and stop life cycle and settings kept for the next start without waiting
 * behind work on the queue. They also cover how a failed start, a silent recording, teardown and
 * destruction leave files and units.
 */
#include "audio/AudioError.h"
#include "audio/AudioRecorder.h"
#include "fakes/FakeAudioHardware.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace parlo {
namespace {

using test::FakeAudioHardware;
using testing::HasSubstr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class AudioRecorderTest : public testing::Test {
protected:
    // These defaults, 81 in and 73 out, are what the recorder uses when no device is preferred.
    AudioRecorderTest() {
        hardware.defaultInputDevice = 81;
        hardware.defaultOutputDevice = 73;
    }
    // Counts log entries equal to call in full, not entries merely containing it.
    int callsNamed(const std::string& call) const {
        auto calls = hardware.calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    test::TempHome home;
    FakeAudioHardware hardware;
    std::filesystem::path first = home.path() / "first.wav";
    std::filesystem::path second = home.path() / "second.wav";
};

TEST_F(AudioRecorderTest, RecordsOnItsOwnQueueAndLogsTheTimes) {
    AudioRecorder recorder(hardware);
    EXPECT_EQ(recorder.queue().label(), "Dorvik.AudioRecorder");
    std::atomic<int> offQueue{0};
    hardware.onCall = [&](const std::string& call) {
        if (!recorder.queue().isCurrent()) ++offQueue;
        if (call == "initialize") hardware.advanceMilliseconds(42);  // set-up time
        if (call == "start") hardware.advanceMilliseconds(8);        // microphone start
    };

    CaptureStdout();
    recorder.startRecording(first);
    // The set-up line shows initialize's 42 ms, and the microphone is ready at 42 + 8 = 50 ms;
    // after 10 more ms the first buffer reads 60, so every time is measured from the start
    // request.
    EXPECT_EQ(GetCapturedStdout(),
              "Audio setup: 42 ms; input=81, output=73\nMicrophone ready in 50 ms (voice processing: false)\n");
    // startRecording returns only once the hardware is running.
    EXPECT_EQ(hardware.runningUnits(), 1) << "start returns once the microphone runs";

    hardware.advanceMilliseconds(10);
    EXPECT_EQ(hardware.deliver(256), 0);
    CaptureStdout();
    EXPECT_EQ(recorder.stopRecording(), first);
    EXPECT_EQ(GetCapturedStdout(), "Audio first buffer: 60 ms; recorded 256 frames\n");
    EXPECT_EQ(offQueue, 0);
    EXPECT_EQ(hardware.liveUnits(), 0) << "every recording releases its unit";
    EXPECT_TRUE(std::filesystem::exists(first));
}

TEST_F(AudioRecorderTest, StopWithoutRecordingReturnsNothingQuietly) {
    AudioRecorder recorder(hardware);
    CaptureStdout();
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(AudioRecorderTest, SecondStartIsIgnored) {
    AudioRecorder recorder(hardware);
    recorder.startRecording(first);
    // A start while recording is ignored without throwing: one unit is created, the second file
    // never appears and frames go to the first.
    EXPECT_NO_THROW(recorder.startRecording(second));
    EXPECT_EQ(hardware.deliver(160), 0);
    EXPECT_EQ(recorder.stopRecording(), first);
    EXPECT_EQ(callsNamed("new"), 1);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(hardware.files()[0].framesWritten, 160u);
}

TEST_F(AudioRecorderTest, SettingsQueuedBeforeAStartApplyToIt) {
    AudioRecorder recorder(hardware);
    recorder.setPreferredDeviceID(5);
    CaptureStdout();
    recorder.startRecording(first);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("input=5, output=73"));
    // The preferred id 5 replaces the default input 81 both in the log line and in the device
    // setting written to the unit.
    EXPECT_EQ(callsNamed("set 2000 0 0 = 5"), 1);
    // teardown ends the first recording, so the next start builds a new unit with the changed
    // settings.
    recorder.teardown();

    // Clearing the preferred id falls back to the default input again.
    recorder.setPreferredDeviceID(std::nullopt);
    recorder.setVoiceProcessingEnabled(true);
    CaptureStdout();
    recorder.startRecording(second);
    auto out = GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("input=81, output=73"));
    EXPECT_THAT(out, HasSubstr("(voice processing: true)"));
    EXPECT_TRUE(hardware.lastUnitWasVoiceProcessing());
}

TEST_F(AudioRecorderTest, VoiceProcessingNeedsTheSystemToOfferIt) {
    hardware.voiceProcessingSupported = false;
    AudioRecorder recorder(hardware);
    // Asking for voice processing when the system does not offer it builds a plain unit without
    // complaint.
    recorder.setVoiceProcessingEnabled(true);
    CaptureStdout();
    recorder.startRecording(first);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("(voice processing: false)"));
    EXPECT_FALSE(hardware.lastUnitWasVoiceProcessing());
}

TEST_F(AudioRecorderTest, SettingChangesDoNotWaitForTheQueue) {
    AudioRecorder recorder(hardware);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    // Blocks only the first initialize, holding the queue inside the first start until release;
    // call_once lets the later start's initialize pass.
    hardware.onCall = [&, once = std::make_shared<std::once_flag>()](const std::string& call) {
        if (call != "initialize") return;
        std::call_once(*once, [&] {
            entered.set_value();
            released.wait();
        });
    };
    std::thread starter([&] { recorder.startRecording(first); });
    entered.get_future().wait();
    // The queue is busy building the unit: these must return without waiting for it.
    recorder.setPreferredDeviceID(5);
    recorder.setVoiceProcessingEnabled(true);
    recorder.prepare();
    release.set_value();
    starter.join();
    // Settings changed while the unit was being built apply from the next start, not to that unit.
    EXPECT_EQ(callsNamed("set 2000 0 0 = 81"), 1) << "the recording under way keeps its device";
    EXPECT_EQ(hardware.runningUnits(), 1) << "prepare leaves a recording alone";
    EXPECT_EQ(hardware.deliver(160), 0);
    EXPECT_EQ(recorder.stopRecording(), first);

    CaptureStdout();
    recorder.startRecording(second);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("input=5, output=73"));
}

TEST_F(AudioRecorderTest, RecordingWithoutAudioIsDeleted) {
    AudioRecorder recorder(hardware);
    recorder.startRecording(first);
    CaptureStdout();
    // A recording without audio makes stop print the error, delete the file and return nullopt
    // instead of throwing.
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
    EXPECT_EQ(GetCapturedStdout(),
              "Recording failed: The microphone did not deliver audio. Check the selected input device.\n");
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(hardware.liveUnits(), 0);
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
}

TEST_F(AudioRecorderTest, TeardownKeepsThePartialFile) {
    AudioRecorder recorder(hardware);
    recorder.startRecording(first);
    EXPECT_EQ(hardware.deliver(160), 0);
    // teardown stops and releases without deleting: the 160 frames already written stay on disk,
    // and a later stop has nothing to return.
    recorder.teardown();
    EXPECT_EQ(hardware.liveUnits(), 0);
    EXPECT_EQ(hardware.openFiles(), 0);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(hardware.files()[0].framesWritten, 160u);
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
}

TEST_F(AudioRecorderTest, FailedStartLeavesTheRecorderIdle) {
    AudioRecorder recorder(hardware);
    hardware.substituteDevice = 99;
    try {
        recorder.startRecording(first);
        ADD_FAILURE() << "start succeeded";
    } catch (const AudioError& error) {
        EXPECT_EQ(error.code(), 3);
    }
    // Cleared before the second attempt so that start gets past the route check and reaches the
    // failing hardware start.
    hardware.substituteDevice.reset();
    hardware.failOn("start", -10875);
    try {
        recorder.startRecording(first);
        ADD_FAILURE() << "start succeeded";
    } catch (const AudioError& error) {
        EXPECT_STREQ(error.what(), "Start microphone failed: the audio capture could not be set up (status: -10875)");
    }
    // After both failures no file exists and the recorder is idle, so a clean start afterwards
    // works normally.
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(hardware.liveUnits(), 0);
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);

    hardware.clearFailures();
    recorder.startRecording(first);
    EXPECT_EQ(hardware.deliver(160), 0);
    EXPECT_EQ(recorder.stopRecording(), first);
}

TEST_F(AudioRecorderTest, UnreadableDefaultDevicesCountAsZero) {
    // Unreadable defaults count as device 0 for both, and 0 is still written as the input device.
    hardware.defaultInputDevice.reset();
    hardware.defaultOutputDevice.reset();
    AudioRecorder recorder(hardware);
    CaptureStdout();
    recorder.startRecording(first);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("input=0, output=0"));
    EXPECT_EQ(callsNamed("set 2000 0 0 = 0"), 1);
}

TEST_F(AudioRecorderTest, DestroyingTheRecorderReleasesTheUnit) {
    {
        AudioRecorder recorder(hardware);
        recorder.startRecording(first);
        // prepare during a recording changes nothing, and destruction still releases the unit and
        // closes the file.
        recorder.prepare();
    }
    EXPECT_EQ(hardware.liveUnits(), 0);
    EXPECT_EQ(hardware.openFiles(), 0);
}

}  // namespace
}  // namespace parlo
