/*
 * Checks AudioCaptureUnit against FakeAudioHardware, which logs each hardware call as a string and
 * can be scripted to fail a named call or report bad values. Building a unit runs its whole
 * set-up, so the first tests fix the exact call order for the plain and the voice-processing unit.
 * They also show that any set-up failure throws an AudioError and leaves no live unit. The later
 * tests drive start, fake deliveries and stop, checking the written file and the timing line
 * printed to stdout. They also check how errors raised inside the capture callback surface at
 * stop, and what release does when stopping or disposing fails.
 */
#include "audio/AudioCaptureUnit.h"
#include "audio/AudioError.h"
#include "fakes/FakeAudioHardware.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace parlo {
namespace {

using test::FakeAudioHardware;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Three device ids given to every unit built here; the plain set-up writes only 81, while the
// voice-processing set-up writes 81 and then 73 under the same setting number.
const AudioRoute kRoute{81, 73, 81};

// Runs `body`, expecting an AudioError; returns it.
AudioError expectAudioError(const std::function<void()>& body) {
    // Only AudioError is caught; any other exception escapes to gtest and fails the test on its
    // own.
    try {
        body();
    } catch (const AudioError& error) {
        return error;
    }
    // Reached only when body returned normally; the placeholder lets callers still read domain and
    // code, which then mismatch and add their own failures.
    ADD_FAILURE() << "no AudioError raised";
    return AudioError("none", 0, "none");
}

// Members are constructed in declaration order, so home exists before file is built from
// home.path(); declaring file above home would read a path not yet set.
class AudioCaptureUnitTest : public testing::Test {
protected:
    test::TempHome home;
    FakeAudioHardware hardware;
    std::filesystem::path file = home.path() / "take.wav";
};

TEST_F(AudioCaptureUnitTest, PlainUnitSetUpOrder) {
    AudioCaptureUnit unit(hardware, kRoute, false);
    // The plain unit reads the microphone format before setting the capture format, and it
    // initializes before reading back the buffer size and the route; the 48000 written there is
    // the capture format captureFormat() reports.
    EXPECT_THAT(hardware.calls(),
                ElementsAre("findNext = auou/ahal/appl", "new", "set 2003 1 1 = 1", "set 2003 2 0 = 0",
                            "set 2000 0 0 = 81", "set 2005 0 0 = callback+context", "get 8 1 1",
                            "set 8 2 1 = 48000", "initialize", "get 14 0 0", "get 2000 0 0"));
    EXPECT_EQ(unit.captureFormat(), AudioPCMBuffer::floatMonoFormat(48000));
}

TEST_F(AudioCaptureUnitTest, VoiceProcessingUnitSetUpOrder) {
    std::vector<std::string> expected = {
        "findNext = auou/vpio/appl", "new", "set 2000 0 1 = 81", "set 2000 0 0 = 73",
        "set 2005 0 1 = callback+context", "get 8 1 1", "set 8 2 1 = 16000", "set 23 1 0 = callback",
        "set 8 1 0 = 16000", "set 2108 0 0 = plain/20", "initialize", "get 14 0 0", "get 2000 0 1", "get 2000 0 0"};
    {
        // Voice processing uses another component, sets 16000 Hz for both capture and the callback
        // side, and installs the silent output callback before the optional ducking setting.
        AudioCaptureUnit unit(hardware, kRoute, true);
        EXPECT_EQ(hardware.calls(), expected);
        EXPECT_EQ(unit.captureFormat().sampleRate, 16000);
    }
    // Without the ducking setting nothing else changes.
    hardware.clearCalls();
    hardware.duckingSupported = false;
    AudioCaptureUnit unit(hardware, kRoute, true);
    // std::erase removes every equal entry, so the second unit must log exactly the first list
    // minus the ducking call, with everything else in the same order.
    std::erase(expected, "set 2108 0 0 = plain/20");
    EXPECT_EQ(hardware.calls(), expected);
}

TEST_F(AudioCaptureUnitTest, SetUpFailuresReleaseTheUnit) {
    struct Case {
        const char* what;
        bool voiceProcessing;
        std::function<void(FakeAudioHardware&)> script;
        std::string domain;
        long long code;
        std::string description;  // empty: not checked
    };
    auto fail = [](const char* call, OSStatus status) {
        return [=](FakeAudioHardware& h) { h.failOn(call, status); };
    };
    const std::string recorder = AudioError::recorderDomain;
    const std::string status = AudioError::statusDomain;
    // Each case either fails one named call with a status or makes the fake report a bad value.
    // statusDomain errors carry the hardware status as code; recorderDomain errors are the
    // recorder's own checks (codes 1 and 3). Bad values with no failing call map to fixed
    // statuses: a microphone rate of 0 gives -10868 and a buffer size of 0 gives -10875.
    const Case cases[] = {
        {"no component", false, [](auto& h) { h.halAvailable = false; }, recorder, 1,
         "The sound server's audio capture component is unavailable"},
        {"no voice-processing component", true, [](auto& h) { h.vpioAvailable = false; }, recorder, 1, ""},
        {"create", false, fail("new", -108), status, -108, "Create audio capture failed: unknown error (status: -108)"},
        {"no unit handle", false, [](auto& h) { h.newReturnsNoUnit = true; }, status, -10867, ""},
        {"enable input", false, fail("set 2003 1 1", -10851), status, -10851,
         "Configure audio capture failed: the audio capture refused the setting (status: -10851)"},
        {"current device", false, fail("set 2000 0 0", -10851), status, -10851, ""},
        {"input callback", false, fail("set 2005 0 0", -10879), status, -10879, ""},
        {"microphone format", false, fail("get 8 1 1", -10879), status, -10879,
         "Read microphone format failed: the audio capture has no such setting (status: -10879)"},
        {"microphone rate 0", false, [](auto& h) { h.microphoneSampleRate = 0; }, status, -10868, ""},
        {"capture format", false, fail("set 8 2 1", -10868), status, -10868,
         "Configure audio capture failed: the audio format is not supported (status: -10868)"},
        {"silent output", true, fail("set 23 1 0", -10851), status, -10851, ""},
        {"ducking", true, fail("set 2108 0 0", -10879), status, -10879, ""},
        {"initialise", false, fail("initialize", -10875), status, -10875,
         "Initialize audio capture failed: the audio capture could not be set up (status: -10875)"},
        {"buffer size", false, fail("get 14 0 0", -50), status, -50, "Read audio buffer size failed: invalid parameter (status: -50)"},
        {"buffer size 0", false, [](auto& h) { h.maxFramesPerSlice = 0; }, status, -10875, ""},
        {"route read", false, fail("get 2000 0 0", -50), status, -50, "Read audio route failed: invalid parameter (status: -50)"},
        {"device not taken", false, [](auto& h) { h.substituteDevice = 99; }, recorder, 3,
         "The sound server did not select the requested audio device"},
        {"output device not taken", true, fail("get 2000 0 0", -50), status, -50, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake per case keeps one case's scripted failure from reaching the next.
        FakeAudioHardware h;
        c.script(h);
        // The unit is built and destroyed inside the lambda, so a throw here can only come from
        // the constructor.
        auto error = expectAudioError([&] { AudioCaptureUnit unit(h, kRoute, c.voiceProcessing); });
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        if (!c.description.empty()) {
            EXPECT_EQ(error.what(), c.description);
        }
        // Zero live units after each throw shows the constructor releases the half-built unit on
        // every failing step, not only the last.
        EXPECT_EQ(h.liveUnits(), 0);
    }
}

TEST_F(AudioCaptureUnitTest, RecordsIntoA16kHzWavFile) {
    AudioCaptureUnit unit(hardware, kRoute, false);
    hardware.clearCalls();
    // The printed first-buffer delay is measured from this requested time: 25 ms of fake time pass
    // before the first of three 160-frame slices, 480 frames in all.
    std::uint64_t requestedAt = hardware.uptimeNanoseconds();
    unit.start(file, requestedAt);
    hardware.advanceMilliseconds(25);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hardware.deliver(160), 0);
    hardware.advanceMilliseconds(100);
    CaptureStdout();
    unit.stop();
    EXPECT_EQ(GetCapturedStdout(), "Audio first buffer: 25 ms; recorded 480 frames\n");

    // Start creates the file, sets its client format, writes zero frames and only then starts the
    // hardware; stop halts the hardware before disposing the file.
    EXPECT_THAT(hardware.calls(), ElementsAre("createFile = WAVE 16000 flags=1", "setFile cfmt", "write 0", "start",
                                              "stop", "get 1879113729 0 0", "disposeFile"));
    auto files = hardware.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, file);
    // The file is declared 16000 Hz, mono, 16-bit with 2 bytes per frame, while its client format
    // stays the 48000 Hz float capture format the slices arrive in.
    EXPECT_EQ(files[0].format, (AudioStreamBasicDescription{16000, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16}));
    EXPECT_EQ(files[0].clientFormat, AudioPCMBuffer::floatMonoFormat(48000));
    EXPECT_EQ(files[0].samples, std::vector<float>(480, 0.25f));
    EXPECT_TRUE(files[0].disposed);
    EXPECT_EQ(hardware.runningUnits(), 0);
}

TEST_F(AudioCaptureUnitTest, RecordingWithoutFramesFailsWithCode2) {
    AudioCaptureUnit unit(hardware, kRoute, false);
    unit.start(file, hardware.uptimeNanoseconds());
    CaptureStdout();
    // With no frame delivered, stop throws recorder code 2 instead of printing the timing line,
    // and the file is no longer open.
    auto error = expectAudioError([&] { unit.stop(); });
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(error.domain(), AudioError::recorderDomain);
    EXPECT_EQ(error.code(), 2);
    EXPECT_STREQ(error.what(), "The microphone did not deliver audio. Check the selected input device.");
    EXPECT_EQ(hardware.openFiles(), 0);
}

TEST_F(AudioCaptureUnitTest, CallbackFailureMidRecordingFailsTheRecording) {
    struct Case {
        const char* what;
        std::function<void(FakeAudioHardware&)> breakSlice;
        std::uint32_t frames;
        OSStatus status;
        const char* cause;
    };
    // Each case breaks one slice: a failing render, a failing file write, or a slice larger than
    // the unit's buffer, which yields kAudioUnitErr_TooManyFramesToProcess with no scripted
    // failure.
    const Case cases[] = {
        {"render", [](auto& h) { h.failOn("render", -50); }, 160, -50, "invalid parameter"},
        {"file write", [](auto& h) { h.failOn("write", -36); }, 160, -36, "unknown error"},
        {"more frames than the buffer", [](auto&) {}, 513, kAudioUnitErr_TooManyFramesToProcess,
         "the microphone delivered more audio than the buffer holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAudioHardware h;
        AudioCaptureUnit unit(h, kRoute, false);
        unit.start(file, h.uptimeNanoseconds());
        EXPECT_EQ(h.deliver(160), 0);
        c.breakSlice(h);
        // The callback hands the status straight back to the hardware, yet recording goes on: the
        // next clean slice is still written.
        EXPECT_EQ(h.deliver(c.frames), c.status);
        h.clearFailures();
        EXPECT_EQ(h.deliver(160), 0);
        // 160 + 160 from the two clean slices; the broken slice adds nothing.
        EXPECT_EQ(h.files()[0].framesWritten, 320u) << "the failed slice wrote nothing";
        // The stored failure surfaces only at stop, with the slice's status as code and its cause
        // inside the message.
        auto error = expectAudioError([&] { unit.stop(); });
        EXPECT_EQ(error.code(), c.status);
        EXPECT_EQ(error.what(), "Capture microphone audio failed: " + std::string(c.cause) + " (status: " +
                                    std::to_string(c.status) + ")");
    }
}

TEST_F(AudioCaptureUnitTest, StartFailuresCloseTheUnitAndDeleteTheFile) {
    struct Case {
        const char* what;
        std::function<void(FakeAudioHardware&)> script;
        long long code;
        std::string description;
    };
    auto fail = [](const char* call, OSStatus status) {
        return [=](FakeAudioHardware& h) { h.failOn(call, status); };
    };
    // Each case breaks one of start's steps in their order: create the file, set the client
    // format, write zero frames, start the hardware.
    const Case cases[] = {
        {"create", fail("createFile", -43), -43, "Create recording failed: unknown error (status: -43)"},
        {"no file handle", [](auto& h) { h.createReturnsNoFile = true; }, 2003334207, ""},
        {"client format", fail("setFile cfmt", -50), -50, "Set recording format failed: invalid parameter (status: -50)"},
        {"prepare", fail("write 0", -50), -50, "Prepare recording writer failed: invalid parameter (status: -50)"},
        {"start", fail("start", -10875), -10875, "Start microphone failed: the audio capture could not be set up (status: -10875)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAudioHardware h;
        AudioCaptureUnit unit(h, kRoute, false);
        c.script(h);
        auto error = expectAudioError([&] { unit.start(file, h.uptimeNanoseconds()); });
        EXPECT_EQ(error.domain(), AudioError::statusDomain);
        EXPECT_EQ(error.code(), c.code);
        if (!c.description.empty()) {
            EXPECT_EQ(error.what(), c.description);
        }
        // Whichever step fails, the file is removed, the unit released and no file left open.
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(h.liveUnits(), 0);
        EXPECT_EQ(h.openFiles(), 0);

        // Closed for good: a new start is refused, a stop does nothing.
        h.clearFailures();
        // A unit whose start failed is closed for good: the next start throws
        // kAudioUnitErr_Uninitialized even with the fake healthy again.
        EXPECT_EQ(expectAudioError([&] { unit.start(file, 0); }).code(), kAudioUnitErr_Uninitialized);
        EXPECT_NO_THROW(unit.stop());
    }
}

TEST_F(AudioCaptureUnitTest, StopFailuresAreRaised) {
    struct Case {
        const char* call;
        std::string description;
    };
    const Case cases[] = {{"stop", "Stop microphone failed: invalid parameter (status: -50)"},
                          {"disposeFile", "Finish recording failed: invalid parameter (status: -50)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        FakeAudioHardware h;
        {
            AudioCaptureUnit unit(h, kRoute, false);
            unit.start(file, h.uptimeNanoseconds());
            EXPECT_EQ(h.deliver(160), 0);
            h.failOn(c.call, -50);
            // A failure in either stop step is raised with its own message prefix.
            EXPECT_EQ(expectAudioError([&] { unit.stop(); }).what(), c.description);
            h.clearFailures();
        }
        // The scope ends after the throwing stop, so these counts show the destructor still closes
        // what the failed stop left open.
        EXPECT_EQ(h.liveUnits(), 0);
        EXPECT_EQ(h.openFiles(), 0) << "releasing the unit closes what is still open";
    }
}

TEST_F(AudioCaptureUnitTest, ReleaseClosesAnUnfinishedRecording) {
    {
        AudioCaptureUnit unit(hardware, kRoute, false);
        unit.start(file, hardware.uptimeNanoseconds());
        EXPECT_EQ(hardware.deliver(160), 0);
        hardware.clearCalls();
    }
    // Releasing a running unit without stop runs stop, uninitialize, dispose and then closes the
    // file, keeping the 160 frames already written.
    EXPECT_THAT(hardware.calls(), ElementsAre("stop", "uninitialize", "dispose", "disposeFile"));
    EXPECT_EQ(hardware.files()[0].framesWritten, 160u);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(AudioCaptureUnitTest, FailedDisposeLeavesTheCallbackStateAlive) {
    hardware.failOn("dispose", -1);
    hardware.failOn("stop", -1);  // a wedged device keeps calling back
    CaptureStdout();
    {
        AudioCaptureUnit unit(hardware, kRoute, false);
        unit.start(file, hardware.uptimeNanoseconds());
        hardware.clearCalls();
    }
    // The failed dispose happens in the destructor, so it is printed rather than thrown.
    EXPECT_EQ(GetCapturedStdout(), "Audio capture cleanup failed (status: -1). Restart Parlo.\n");
    EXPECT_THAT(hardware.calls(), ElementsAre("stop", "uninitialize", "dispose"));
    // After the failed dispose the file is never disposed, so the fake still counts it open.
    EXPECT_EQ(hardware.openFiles(), 1) << "the file stays with the callback";
    // The hardware may still call back; the state it writes into must still exist.
    EXPECT_EQ(hardware.deliver(160), 0);
    EXPECT_EQ(hardware.files()[0].framesWritten, 160u);
}

TEST_F(AudioCaptureUnitTest, AfterAFailedDisposeCloseDoesNothing) {
    hardware.failOn("start", -1);
    // Start fails with -1 and the cleanup it triggers fails to dispose with -2, which marks the
    // unit cleanupFailed.
    hardware.failOn("dispose", -2);
    {
        auto unit = std::make_unique<AudioCaptureUnit>(hardware, kRoute, false);
        CaptureStdout();
        expectAudioError([&] { unit->start(file, 0); });
        EXPECT_EQ(GetCapturedStdout(), "Audio capture cleanup failed (status: -2). Restart Parlo.\n");
        EXPECT_TRUE(unit->cleanupFailed());
        hardware.clearCalls();
        CaptureStdout();
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    // Once cleanup has failed, the destructor makes no hardware call and prints nothing, so the
    // unit is not disposed a second time.
    EXPECT_THAT(hardware.calls(), ElementsAre());
}

TEST(AudioCaptureRenderStateTest, SilentOutputPlaysNothing) {
    FakeAudioHardware hardware;
    AudioCaptureUnit unit(hardware, kRoute, true);
    test::TempHome home;
    unit.start(home.path() / "vp.wav", 0);
    std::vector<float> samples(64, 0.7f);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(hardware.renderOutput(samples, flags), 0);
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(samples, std::vector<float>(64, 0.0f));
    // The output callback zeroes the 64 samples and raises the silence flag; called directly it
    // returns 0 with every pointer but the flags null.
    EXPECT_EQ(AudioCaptureRenderState::silentOutputCallback(nullptr, &flags, nullptr, 0, 64, nullptr), 0);
}

}  // namespace
}  // namespace parlo
