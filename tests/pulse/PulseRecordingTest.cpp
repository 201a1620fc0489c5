#include "audio/AudioDeviceManager.h"
#include "audio/AudioError.h"
#include "audio/AudioRecorder.h"
#include "linux/audio/PulseAudioHardware.h"
#include "linux/audio/PulseConnection.h"
#include "ports/ChildProcess.h"
#include "pulse/Signal.h"
#include "pulse/SoundServer.h"
#include "pulse/WavFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <future>
#include <set>
#include <sstream>
#include <optional>
#include <system_error>
#include <thread>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace parlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Signal;
using test::SoundServer;
using test::WavFile;

// A hang is the fault some of these tests look for; it must end the run, not stall it.
template <typename F>
auto withDeadline(F&& work, std::chrono::seconds limit) {
    auto future = std::async(std::launch::async, std::forward<F>(work));
    if (future.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "Test hung for %lld s\n", static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
    return future.get();
}

std::optional<AudioObjectID> deviceWithUID(AudioHardware& hardware, const std::string& uid) {
    return AudioDeviceManager::resolveConfiguredDeviceID(hardware, uid, std::nullopt);
}

class PulseRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        readers = std::make_unique<SoundServer::LowLatencyReaders>(std::vector<std::string>{"virtmic.monitor"},
                                                                   home.path());
    }
    std::unique_ptr<SoundServer::LowLatencyReaders> readers;

    struct Take {
        std::optional<std::filesystem::path> file;
        double seconds = 0;  // from startRecording returning to stopRecording being called
        double outerSeconds = 0;  // from startRecording being called to stopRecording returning
        std::string output;

        // The file holds the time the key was held: not less than it was surely on, not more than
        // it may have been on. A busy machine may take a while to start or stop; a fixed tolerance
        // around one of the two measures would be testing the scheduler.
        void expectLengthOf(double fileSeconds) const {
            EXPECT_GE(fileSeconds, seconds - 0.1);
            EXPECT_LE(fileSeconds, outerSeconds + 0.1);
        }
    };

    // One recording of `length`; `during` runs while it records.
    Take record(AudioRecorder& recorder, std::chrono::milliseconds length, const std::function<void()>& during = {}) {
        Take take;
        testing::internal::CaptureStdout();
        const auto starting = Clock::now();
        recorder.startRecording(path);
        const auto started = Clock::now();
        if (during) during();
        std::this_thread::sleep_until(started + length);
        const auto stopping = Clock::now();
        take.file = withDeadline([&] { return recorder.stopRecording(); }, 10s);
        take.output = testing::internal::GetCapturedStdout();
        take.seconds = std::chrono::duration<double>(stopping - started).count();
        take.outerSeconds = std::chrono::duration<double>(Clock::now() - starting).count();
        return take;
    }

    // Plays a file into the virtual microphone in the background.
    static std::future<bool> playInBackground(const std::filesystem::path& file) {
        return std::async(std::launch::async, [file] { return SoundServer::play(file, "virtmic"); });
    }

    static WavFile readRecording(const std::filesystem::path& file) {
        std::string problem;
        auto wav = WavFile::read(file, &problem);
        EXPECT_TRUE(wav) << problem;
        if (!wav) return {};
        EXPECT_EQ(wav->format, 1);
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->rate, 16000u);
        EXPECT_EQ(wav->bits, 16);
        return *wav;
    }

    test::TempHome home;
    std::filesystem::path path = home.path() / "recording.wav";
};

TEST_F(PulseRecordingTest, DeviceListShowsMicrophonesAndFilterSourcesButNoMonitors) {
    SoundServer::Module remap(
        "module-remap-source source_name=parlo_filtered master=sine source_properties=device.description=Filtered_Mic");
    ASSERT_TRUE(remap.loaded());
    ASSERT_TRUE(SoundServer::pactl("set-default-source sine"));
    PulseAudioHardware hardware;
    const auto devices = AudioDeviceManager::listInputDevices(hardware);
    SoundServer::pactl("set-default-source virtmic.monitor");

    std::map<std::string, AudioInputDevice> byUID;
    for (const auto& device : devices) {
        ASSERT_TRUE(device.uid);
        EXPECT_EQ(device.uid->find(".monitor"), std::string::npos) << *device.uid;
        byUID.emplace(*device.uid, device);
    }
    ASSERT_TRUE(byUID.count("sine"));
    ASSERT_TRUE(byUID.count("parlo_filtered"));
    EXPECT_TRUE(byUID.at("sine").isDefault);
    EXPECT_FALSE(byUID.at("parlo_filtered").isDefault);
    EXPECT_EQ(byUID.at("parlo_filtered").name, "Filtered_Mic");

    const AudioObjectID filtered = byUID.at("parlo_filtered").id;
    EXPECT_EQ(deviceWithUID(hardware, "parlo_filtered"), filtered);
    EXPECT_EQ(AudioDeviceManager::getDeviceUID(hardware, filtered), "parlo_filtered");
    EXPECT_EQ(deviceWithUID(hardware, "virtmic.monitor"), std::nullopt);
}

// The tone comes from the server itself (module-sine), so no player that falls behind under load
// can leave gaps in it. The virtual microphone runs at 44.1 kHz: the plain unit records at that
// rate and the writer resamples; the voice-processing unit records at 16 kHz.
TEST_F(PulseRecordingTest, ToneKeepsItsFrequencyAndTheFileItsLength) {
    PulseAudioHardware hardware;
    for (const bool voiceProcessing : {false, true}) {
        SCOPED_TRACE(voiceProcessing ? "voice processing" : "plain");
        AudioRecorder recorder(hardware);  // the default source: virtmic.monitor
        recorder.setVoiceProcessingEnabled(voiceProcessing);
        std::optional<SoundServer::Module> tone;
        const std::size_t heardBefore = readers->heard("virtmic.monitor").size();
        testing::internal::CaptureStderr();
        // Loading the tone can take a second on a busy machine; it then gets a second of its own.
        const Take take = record(recorder, 1500ms, [&] {
            tone.emplace("module-sine sink=virtmic frequency=440");
            std::this_thread::sleep_for(1000ms);
        });
        const std::string warnings = testing::internal::GetCapturedStderr();
        tone.reset();
        ASSERT_TRUE(take.file) << take.output;
        EXPECT_NE(take.output.find(std::string("(voice processing: ") + (voiceProcessing ? "true)" : "false)")),
                  std::string::npos)
            << take.output;
        EXPECT_EQ(warnings.find("Warning: "), std::string::npos) << warnings;
        const WavFile wav = readRecording(*take.file);
        take.expectLengthOf(wav.seconds());
        const auto steady = Signal::toneStretch(wav.samples, 16000);
        ASSERT_GT(steady.size(), 8000u) << "less than half a second of the tone";
        EXPECT_NEAR(Signal::frequency(steady, 16000), 440.0, 1.0);

        // Audio lost or inserted anywhere moves the tone's timing. When the reference reader saw
        // such a step too, the server lost it before it reached any stream (a starved test
        // server, not a fault of ours).
        const double step = Signal::largestTimingStep(wav.samples, 16000, 440);
        auto heard = readers->heard("virtmic.monitor");
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(std::min(heardBefore, heard.size())));
        const double serverStep =
            Signal::largestTimingStep(heard, SoundServer::LowLatencyReaders::kReferenceRate, 440);
        if (step > 0.0001) {
            if (serverStep > 0.0001)
                GTEST_SKIP() << "the test server itself lost audio (a step of " << serverStep * 1000
                             << " ms in what every stream got)";
            ADD_FAILURE() << "the recording lost or gained " << step * 1000
                          << " ms of audio that the server delivered in one piece";
        }
    }
}

TEST_F(PulseRecordingTest, SpeechPlayedIntoTheVirtualMicrophoneIsWhatGetsRecorded) {
    // Three seconds of the speech sample at 48 kHz, so that the server and the writer resample.
    const auto source = WavFile::read(std::filesystem::path(PARLO_TESTDATA_DIR) / "speech-11s-16k-mono.wav");
    ASSERT_TRUE(source);
    ASSERT_EQ(source->rate, 16000u);
    const std::vector<float> speech(source->samples.begin() + 16000, source->samples.begin() + 64000);
    std::vector<float> speech48(speech.size() * 3);
    std::size_t produced = 0;
    ASSERT_EQ(soxr_oneshot(16000, 48000, 1, speech.data(), speech.size(), nullptr, speech48.data(), speech48.size(),
                           &produced, nullptr, nullptr, nullptr),
              nullptr);
    speech48.resize(produced);
    // Half a second of silence first: the clip starts mid-word, and a player that starts before
    // the first captured buffer would otherwise cut the word and misalign the comparison.
    speech48.insert(speech48.begin(), 24000, 0.0f);
    const auto played = home.path() / "speech-48k.wav";
    WavFile::write(played, 48000, speech48);

    PulseAudioHardware hardware;
    constexpr double referenceRate = SoundServer::LowLatencyReaders::kReferenceRate;
    for (const bool voiceProcessing : {false, true}) {
        SCOPED_TRACE(voiceProcessing ? "voice processing" : "plain");
        // On a busy machine the player itself can fall behind and leave gaps in what the server
        // gets (a correlation with the file of 0.48 was seen where the recording matched the
        // server's audio at 1.00): the recording is compared with what the server delivered, the
        // reference reader's copy of the same moments.
        AudioRecorder recorder(hardware);  // the default source: virtmic.monitor
        recorder.setVoiceProcessingEnabled(voiceProcessing);
        const std::size_t heardBefore = readers->heard("virtmic.monitor").size();
        std::future<bool> playing;
        // Generous length and lag: under load the player can take well over a second to start.
        const Take take = record(recorder, 6000ms, [&] { playing = playInBackground(played); });
        ASSERT_TRUE(playing.get());
        ASSERT_TRUE(take.file) << take.output;
        // The reader has its copy of the whole take once it holds a second more than that.
        const std::size_t wanted = heardBefore + std::size_t((take.seconds + 1) * referenceRate);
        const auto deadline = Clock::now() + 20s;
        while (readers->heard("virtmic.monitor").size() < wanted && Clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        auto heard = readers->heard("virtmic.monitor");
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(std::min(heardBefore, heard.size())));
        std::vector<float> delivered(std::size_t(double(heard.size()) * 16000 / referenceRate) + 16);
        std::size_t deliveredFrames = 0;
        ASSERT_EQ(soxr_oneshot(referenceRate, 16000, 1, heard.data(), heard.size(), nullptr, delivered.data(),
                               delivered.size(), &deliveredFrames, nullptr, nullptr, nullptr),
                  nullptr);
        delivered.resize(deliveredFrames);
        ASSERT_GT(Signal::rms(delivered), 0.01) << "the speech never reached the server";

        const WavFile wav = readRecording(*take.file);
        take.expectLengthOf(wav.seconds());
        // The recording starts no earlier than the reader's copy.
        const Signal::Match match = Signal::bestCorrelation(wav.samples, delivered, 3 * 16000);
        // The noise suppressor reshapes the waveform (sample correlations of 0.23 and 0.9 were both
        // seen for the same take), but the speech's loudness must follow what was played.
        if (voiceProcessing)
            EXPECT_GT(match.envelope, 0.8) << "samples " << match.samples;
        else
            EXPECT_GT(match.samples, 0.8) << "envelope " << match.envelope;
        std::filesystem::remove(*take.file);
    }
}

// The source streams of this process (its record streams), as the server lists them.
std::vector<std::string> ownSourceOutputs() {
    std::set<std::string> clients;
    std::istringstream clientList(SoundServer::pactl("list short clients").value_or(""));
    for (std::string line; std::getline(clientList, line);)
        if (line.find("pulse_tests") != std::string::npos) clients.insert(line.substr(0, line.find('\t')));
    std::vector<std::string> outputs;
    std::istringstream outputList(SoundServer::pactl("list short source-outputs").value_or(""));
    for (std::string line; std::getline(outputList, line);) {
        std::istringstream fields(line);
        std::string index, source, client;
        fields >> index >> source >> client;
        if (clients.count(client)) outputs.push_back(index);
    }
    return outputs;
}

// An unplugged microphone must not cost the take, nor turn it into a recording of what the computer
// plays. A 660 Hz tone stands for the microphone and a 440 Hz one for where the server sends the
// stream next: another microphone (followed), the default monitor (refused: the take ends there), or
// nowhere because the server ends the stream (the take ends with what was captured).
TEST_F(PulseRecordingTest, MicrophoneUnpluggedMidTakeKeepsTheTakeButNeverRecordsAMonitor) {
    SoundServer::Module fallbackTone("module-sine sink=virtmic frequency=440");
    SoundServer::Module micSink("module-null-sink sink_name=parlo_mic_sink");
    SoundServer::Module micTone("module-sine sink=parlo_mic_sink frequency=660");
    ASSERT_TRUE(fallbackTone.loaded() && micSink.loaded() && micTone.loaded());
    SoundServer::LowLatencyReaders live({"parlo_mic_sink.monitor"});
    enum class Unplug { toAnotherMicrophone, toTheMonitor, serverEndsStream };
    struct Case {
        const char* name;
        Unplug how;
        const char* warning;  // what stop() says; empty: nothing
    };
    const Case cases[] = {
        {"moved to another microphone", Unplug::toAnotherMicrophone,
         "Warning: Microphone disconnected during recording; the take went on from another microphone\n"},
        {"moved to the default monitor", Unplug::toTheMonitor,
         "Warning: Microphone disconnected during recording; the take ends there, as the sound server offered "
         "only a monitor of what the computer plays\n"},
        {"stream ended by the server", Unplug::serverEndsStream, "Warning: Microphone disconnected during recording\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SoundServer::Module microphone("module-remap-source source_name=parlo_unplugged master=parlo_mic_sink.monitor");
        ASSERT_TRUE(microphone.loaded());
        std::optional<SoundServer::Module> otherMicrophone;
        // Read from the start, so the stream moves to a running source: under load, a take once
        // followed the move and still ended at the unplug, the new source not yet delivering.
        std::optional<SoundServer::LowLatencyReaders> otherMicrophoneInUse;
        if (row.how == Unplug::toAnotherMicrophone) {
            otherMicrophone.emplace("module-remap-source source_name=parlo_other_mic master=virtmic.monitor");
            ASSERT_TRUE(otherMicrophone->loaded());
            ASSERT_TRUE(SoundServer::pactl("set-default-source parlo_other_mic"));
            otherMicrophoneInUse.emplace(std::vector<std::string>{"parlo_other_mic"});
        }
        PulseAudioHardware hardware;
        const auto device = deviceWithUID(hardware, "parlo_unplugged");
        ASSERT_TRUE(device);
        AudioRecorder recorder(hardware);
        recorder.setPreferredDeviceID(device);

        testing::internal::CaptureStderr();
        double unpluggedAfter = 0;  // seconds into the take
        const Take take = record(recorder, 1200ms, [&] {
            const auto started = Clock::now();
            std::this_thread::sleep_for(500ms);
            if (row.how != Unplug::serverEndsStream) {
                microphone.unload();
            } else {
                const auto outputs = ownSourceOutputs();
                ASSERT_EQ(outputs.size(), 1u);
                // pactl has no such command; the server's command line does.
                SoundServer::pactl("kill-source-output " + outputs[0], "pacmd");
            }
            unpluggedAfter = std::chrono::duration<double>(Clock::now() - started).count();
            // The unplug may come late on a busy machine; the fallback's tone needs time after it
            // to fill the end of the take that is measured.
            std::this_thread::sleep_for(700ms);
        });
        const std::string warnings = testing::internal::GetCapturedStderr();
        SoundServer::pactl("set-default-source virtmic.monitor");
        ASSERT_TRUE(take.file) << take.output << warnings;
        EXPECT_EQ(take.output.find("Recording failed"), std::string::npos) << take.output;
        EXPECT_EQ(warnings, row.warning);
        // What the status item is told: the take ended early, unless another microphone went on.
        EXPECT_EQ(recorder.lastTakeLostMicrophone(), row.how != Unplug::toAnotherMicrophone);

        const WavFile wav = readRecording(*take.file);
        const std::vector<float> start(wav.samples.begin(), wav.samples.begin() + std::min<std::size_t>(wav.samples.size(), 4800));
        EXPECT_NEAR(Signal::frequency(Signal::toneStretch(start, 16000), 16000), 660.0, 2.0);
        if (row.how == Unplug::toAnotherMicrophone) {
            take.expectLengthOf(wav.seconds());
            const std::vector<float> end(wav.samples.end() - std::min<std::size_t>(wav.samples.size(), 4800),
                                         wav.samples.end());
            EXPECT_NEAR(Signal::frequency(Signal::toneStretch(end, 16000), 16000), 440.0, 2.0);
        } else {
            EXPECT_GT(wav.seconds(), 0.4) << "the audio before the unplug";
            EXPECT_LT(wav.seconds(), unpluggedAfter + 0.1) << "nothing after it";
        }

        // The next take, with the microphone still gone, does not fall back to the monitor either.
        if (row.how == Unplug::toTheMonitor) {
            recorder.setPreferredDeviceID(std::nullopt);
            testing::internal::CaptureStdout();
            try {
                recorder.startRecording(path);
                ADD_FAILURE() << "recorded the monitor the server fell back to";
                recorder.stopRecording();
            } catch (const AudioError& error) {
                EXPECT_TRUE(error.isMicrophoneGone()) << error.what();
            }
            testing::internal::GetCapturedStdout();
            // A microphone that comes back is recorded again.
            SoundServer::Module back("module-remap-source source_name=parlo_unplugged master=parlo_mic_sink.monitor");
            ASSERT_TRUE(back.loaded());
            recorder.setPreferredDeviceID(deviceWithUID(hardware, "parlo_unplugged"));
            const Take again = record(recorder, 600ms);
            EXPECT_TRUE(again.file) << again.output;
        }
    }
}

// A take on the default source that happens to be a monitor (what an output plays) was never
// picked by the user: when that output goes away the take ends as for a lost microphone, rather
// than go on with whatever the server offers, and the next take does not record a monitor either.
TEST_F(PulseRecordingTest, AnUnpickedMonitorIsNotFollowedWhenItsOutputGoesAway) {
    std::optional<SoundServer::Module> speakers(std::in_place, "module-null-sink sink_name=parlo_speakers");
    SoundServer::Module tone("module-sine sink=parlo_speakers frequency=660");
    ASSERT_TRUE(speakers->loaded() && tone.loaded());
    std::optional<SoundServer::LowLatencyReaders> live(std::in_place, std::vector<std::string>{"parlo_speakers.monitor"});
    ASSERT_TRUE(SoundServer::pactl("set-default-source parlo_speakers.monitor"));
    PulseAudioHardware hardware;
    AudioRecorder recorder(hardware);  // nothing picked: the default source

    testing::internal::CaptureStderr();
    double unpluggedAfter = 0;
    const Take take = record(recorder, 1200ms, [&] {
        const auto started = Clock::now();
        std::this_thread::sleep_for(500ms);
        live.reset();
        SoundServer::pactl("set-default-source virtmic.monitor");
        speakers.reset();
        unpluggedAfter = std::chrono::duration<double>(Clock::now() - started).count();
        std::this_thread::sleep_for(700ms);
    });
    const std::string warnings = testing::internal::GetCapturedStderr();
    SoundServer::pactl("set-default-source virtmic.monitor");
    ASSERT_TRUE(take.file) << take.output << warnings;
    EXPECT_EQ(warnings, "Warning: Microphone disconnected during recording; the take ends there, as the sound "
                        "server offered only a monitor of what the computer plays\n");
    EXPECT_TRUE(recorder.lastTakeLostMicrophone());
    const WavFile wav = readRecording(*take.file);
    EXPECT_GT(wav.seconds(), 0.4) << "the audio before the unplug";
    EXPECT_LT(wav.seconds(), unpluggedAfter + 0.1) << "nothing after it";

    testing::internal::CaptureStdout();
    try {
        recorder.startRecording(path);
        ADD_FAILURE() << "recorded the monitor the server offers now";
        recorder.stopRecording();
    } catch (const AudioError& error) {
        EXPECT_TRUE(error.isMicrophoneGone()) << error.what();
    }
    testing::internal::GetCapturedStdout();
}

// A disk that fills up mid-take, on a real small file system: the take ends with the cause naming
// the folder and keeps what fitted, and the next take on the still-full disk says the same rather
// than blame the microphone. Mounting one needs root; elsewhere the test says why it skips.
TEST_F(PulseRecordingTest, AFullDiskEndsTheTakeWithTheCause) {
    const auto folder = home.path() / "small-disk";
    std::filesystem::create_directories(folder);
    // 64 KiB hold about two seconds of the 16 kHz recording; the take runs for four.
    if (::mount("parlo-test", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                     << "); the controller tests cover the full disk with a fake writer";
    const std::shared_ptr<void> unmount(nullptr, [&](void*) { ::umount2(folder.c_str(), MNT_DETACH); });
    const std::string cause =
        "No space left on the disk that holds " + folder.string() + ". Free some space there, then dictate again.";
    SoundServer::Module tone("module-sine sink=virtmic frequency=440");
    ASSERT_TRUE(tone.loaded());
    PulseAudioHardware hardware;
    AudioRecorder recorder(hardware);  // the default source: virtmic.monitor
    // What each take raised; the recorder's lines are captured, so nothing is checked meanwhile.
    const auto failureOf = [&](const std::filesystem::path& file, std::chrono::milliseconds length) {
        try {
            recorder.startRecording(file);
            std::this_thread::sleep_for(length);
            recorder.stopRecording();
        } catch (const AudioError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    testing::internal::CaptureStdout();
    const std::string first = failureOf(folder / "take.wav", 4000ms);
    const std::string next = failureOf(folder / "next.wav", 300ms);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, cause) << output;
    const WavFile wav = readRecording(folder / "take.wav");
    EXPECT_GT(wav.seconds(), 1.0) << "what fitted on the disk is kept";
    EXPECT_EQ(next, cause) << output;
    EXPECT_EQ(output.find("did not deliver audio"), std::string::npos) << output;
}

// The tone comes from the server (module-sine), and the length is measured from the clock: a busy
// machine may oversleep, and a player falling behind would leave gaps in the tone.
TEST_F(PulseRecordingTest, TeardownMidRecordingLeavesAValidFileOfWhatWasRecorded) {
    PulseAudioHardware hardware;
    AudioRecorder recorder(hardware);
    testing::internal::CaptureStdout();
    Take take;
    const auto starting = Clock::now();
    recorder.startRecording(path);
    const auto started = Clock::now();
    SoundServer::Module tone("module-sine sink=virtmic frequency=440");
    std::this_thread::sleep_for(700ms);
    take.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    recorder.teardown();
    take.outerSeconds = std::chrono::duration<double>(Clock::now() - starting).count();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(recorder.stopRecording());
    const WavFile wav = readRecording(path);
    take.expectLengthOf(wav.seconds());
    const auto steady = Signal::toneStretch(wav.samples, 16000);
    ASSERT_GT(steady.size(), 3200u) << "less than a fifth of a second of the tone";
    EXPECT_NEAR(Signal::frequency(steady, 16000), 440.0, 1.0);
}

// A sound server of the test's own, so that it can be killed without harming the shared one.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::filesystem::path& dir) : socket_(dir / "native") {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        std::filesystem::remove(socket_);  // left behind by a killed predecessor
        const auto script = dir / "server.pa";
        std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string()
                              << "\nload-module module-null-sink sink_name=speakers\n"
                                 "load-module module-sine-source source_name=sine frequency=440 rate=48000\n"
                                 "set-default-source sine\n";
        const std::vector<std::string> args = {"XDG_RUNTIME_DIR=" + (dir / "run").string(), "pulseaudio",
                                               "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n",
                                               "-F", script.string(),
                                               "--log-target=file:" + (dir / "server.log").string()};
        try {
            process_.emplace(ChildProcess::start("env", args));
        } catch (const std::system_error&) {
        }
        for (int i = 0; i < 100 && process_ && !std::filesystem::exists(socket_); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~PrivateSoundServer() { kill(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool running() const { return process_ && std::filesystem::exists(socket_); }
    std::string address() const { return "unix:" + socket_.string(); }
    pid_t pid() const { return process_ ? process_->id() : 0; }
    // Keeps its clients' connections open but answers nothing, like a hung process.
    void freeze() const { process_->signal(SIGSTOP); }
    void thaw() const { process_->signal(SIGCONT); }
    // Dies the way a crashed server does: no goodbye to its clients.
    void kill() {
        if (process_) process_->stop(SIGKILL);  // SIGKILL also ends a frozen server
        process_.reset();
    }

private:
    std::filesystem::path socket_;
    std::optional<ChildProcess> process_;
};

// Points the sound-server clients made in its lifetime at another server.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address) {
        if (const char* value = std::getenv("PULSE_SERVER")) saved_ = value;
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress() {
        if (saved_) ::setenv("PULSE_SERVER", saved_->c_str(), 1);
        else ::unsetenv("PULSE_SERVER");
    }
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;

private:
    std::optional<std::string> saved_;
};

// A short take on the recorder's current source holds sound (the private servers play a sine).
void expectRecordsSound(AudioRecorder& recorder, const std::filesystem::path& path) {
    testing::internal::CaptureStdout();
    recorder.startRecording(path);
    std::this_thread::sleep_for(300ms);
    const auto take = withDeadline([&] { return recorder.stopRecording(); }, 10s);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(take) << output;
    std::string problem;
    const auto wav = WavFile::read(*take, &problem);
    ASSERT_TRUE(wav) << problem;
    EXPECT_GT(Signal::rms(wav->samples), 0.05);
}

TEST(PulseServerDeathTest, ServerDeathEndsTheTakeWithWhatWasCapturedAndARestartedServerIsUsedAgain) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    PrivateSoundServer server(home.path() / "server");
    ASSERT_TRUE(server.running());
    ServerAddress address(server.address());
    const auto path = home.path() / "recording.wav";

    PulseAudioHardware hardware(std::chrono::milliseconds(1000));
    AudioRecorder recorder(hardware);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    recorder.startRecording(path);
    std::this_thread::sleep_for(300ms);
    server.kill();
    std::this_thread::sleep_for(200ms);
    const auto file = withDeadline([&] { return recorder.stopRecording(); }, 10s);
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(file) << output;
    EXPECT_NE(warnings.find("Warning: Microphone disconnected during recording"), std::string::npos) << warnings;
    std::string problem;
    const auto wav = WavFile::read(*file, &problem);
    ASSERT_TRUE(wav) << problem;
    EXPECT_GT(Signal::rms(wav->samples), 0.05);
    std::filesystem::remove(*file);

    try {
        withDeadline([&] { recorder.startRecording(path); }, 10s);
        ADD_FAILURE() << "start succeeded after the server died";
    } catch (const AudioError& error) {
        EXPECT_EQ(error.code(), 1) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // A restarted server is picked up again without restarting the recorder.
    PrivateSoundServer restarted(home.path() / "server");
    ASSERT_TRUE(restarted.running());
    expectRecordsSound(recorder, path);
}

// A server that keeps its clients connected but stops answering must not freeze Parlo with it:
// a recording being stopped, a start and a device listing each give up in bounded time through
// their usual failure paths, and the server is used again once it answers.
TEST(PulseFrozenServerTest, CallsOnAFrozenServerFailInBoundedTimeAndAThawedServerIsUsedAgain) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    PrivateSoundServer server(home.path() / "server");
    ASSERT_TRUE(server.running());
    ServerAddress address(server.address());
    constexpr auto connectTimeout = 1000ms;
    // One unanswered wait drops the connection; at most two reconnects follow, and a frozen
    // server lets each of them time out as well.
    const auto bound = PulseConnection::kReplyTimeout + 2 * connectTimeout + 3s;

    // Each connects while the server still answers.
    PulseAudioHardware recordingHardware(connectTimeout), startingHardware(connectTimeout),
        listingHardware(connectTimeout);
    AudioRecorder recording(recordingHardware), starting(startingHardware);
    const auto cutPath = home.path() / "cut.wav", path = home.path() / "recording.wav";
    ASSERT_FALSE(AudioDeviceManager::listInputDevices(startingHardware).empty());
    ASSERT_FALSE(AudioDeviceManager::listInputDevices(listingHardware).empty());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    recording.startRecording(cutPath);
    std::this_thread::sleep_for(300ms);

    server.freeze();
    const auto frozenAt = Clock::now();
    auto timed = [&](auto work) {
        return std::async(std::launch::async, [work, frozenAt] {
            auto result = work();
            return std::make_pair(result, Clock::now() - frozenAt);
        });
    };
    auto stopped = timed([&] { return recording.stopRecording(); });
    auto started = timed([&] {
        try {
            starting.startRecording(path);
            return std::int64_t{0};
        } catch (const AudioError& error) {
            return static_cast<std::int64_t>(error.code());
        }
    });
    auto listed = timed([&] { return AudioDeviceManager::listInputDevices(listingHardware).size(); });
    // A regression hangs; a killed server ends every wait, so the test fails instead of stalling.
    const auto deadline = frozenAt + 30s;
    if (stopped.wait_until(deadline) != std::future_status::ready ||
        started.wait_until(deadline) != std::future_status::ready ||
        listed.wait_until(deadline) != std::future_status::ready) {
        ADD_FAILURE() << "a call on the frozen server hung";
        server.kill();
    }
    const auto [file, stopTook] = stopped.get();
    const auto [code, startTook] = started.get();
    const auto [count, listTook] = listed.get();
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();

    // The take keeps what arrived before the server froze, like one whose microphone went away.
    EXPECT_EQ(file, std::optional<std::filesystem::path>(cutPath)) << output;
    EXPECT_NE(warnings.find("Warning: Microphone disconnected during recording"), std::string::npos) << warnings;
    EXPECT_TRUE(WavFile::read(cutPath));
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(count, 0u);
    for (const auto took : {stopTook, startTook, listTook})
        EXPECT_LT(took, bound) << std::chrono::duration<double>(took).count() << " s";

    server.thaw();
    EXPECT_FALSE(AudioDeviceManager::listInputDevices(listingHardware).empty());
    expectRecordsSound(starting, path);

    const pid_t pid = server.pid();
    server.kill();
    EXPECT_NE(::kill(pid, 0), 0) << "the server is still running";
}

// Needs no server: that is the point.
TEST(PulseWithoutServerTest, StartFailsClearlyAndLeavesNoFile) {
    test::TempHome home;
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string previous = saved ? saved : "";
    ::setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server" / "native").string()).c_str(), 1);
    const auto path = home.path() / "recording.wav";
    {
        PulseAudioHardware hardware(std::chrono::milliseconds(1000));
        EXPECT_TRUE(AudioDeviceManager::listInputDevices(hardware).empty());
        AudioRecorder recorder(hardware);
        try {
            withDeadline([&] { recorder.startRecording(path); }, std::chrono::seconds(10));
            ADD_FAILURE() << "start succeeded without a sound server";
        } catch (const AudioError& error) {
            EXPECT_EQ(error.domain(), AudioError::recorderDomain);
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), AudioError::componentUnavailable().what());
        }
        EXPECT_FALSE(recorder.stopRecording());
    }
    if (saved) ::setenv("PULSE_SERVER", previous.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace parlo
