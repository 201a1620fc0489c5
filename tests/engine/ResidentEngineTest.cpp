/*
 * Compares ResidentEngine, which keeps a helper process with a loaded model between dictations,
 * against the per-call whisper-cli path of Transcriber, and checks how that helper starts, is
 * reused, restarts, unloads and is bypassed. The fixture links the test weights and the voice
 * model into a sandbox. Each test then compares outcomes, or counts helperStarts and fallbacks on
 * its own ResidentEngine. Process state is read from /proc, and affinity comes from
 * sched_setaffinity, so the tests rely on Linux. Small shell scripts written into the sandbox play
 * helpers that exit, refuse or answer badly.
 */
#include "ports/ChildProcess.h"
#include "speech/EngineEnvironment.h"
#include "speech/EngineProtocol.h"
#include "speech/ResidentEngine.h"
#include "speech/SpeechPresence.h"
#include "speech/Transcriber.h"
#include "speech/TranscriberError.h"

#include "../speech/SpeechTestFiles.h"
#include "support/TakeSounds.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sched.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace parlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path testData = PARLO_TESTDATA_DIR;
const fs::path speech = testData / "speech-11s-16k-mono.wav";

// What a transcription gave: its text, or its failure with what reached standard error.
struct Outcome {
    // With the defaulted ==, two outcomes match only when the text, the failure kind (or its
    // absence) and the engine-line flag all agree.
    std::string text;
    std::optional<TranscriberError::Kind> failure;
    bool engineLine = false;  // a "whisper-cpp: " line reached standard error
    bool operator==(const Outcome&) const = default;
};

// gtest uses this overload in failure messages; an absent failure prints as -1.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{text '" << o.text << "', failure " << (o.failure ? static_cast<int>(*o.failure) : -1)
        << ", engine line " << o.engineLine << "}";
}

// Standard error is captured for the whole run. Only a TranscriberError becomes a failure, and the
// text is then left empty; any other exception propagates.
Outcome outcomeOf(const std::function<std::string()>& run) {
    Outcome outcome;
    ::testing::internal::CaptureStderr();
    try {
        outcome.text = run();
    } catch (const TranscriberError& error) {
        outcome.failure = error.kind();
    }
    // The marker may appear anywhere in the captured output, not only at the start of a line.
    outcome.engineLine = ::testing::internal::GetCapturedStderr().find("whisper-cpp: ") != std::string::npos;
    return outcome;
}

// A missing or unreadable /proc entry counts as ended. A zombie, with state 'Z', also counts as
// ended, because an unreaped child keeps its entry.
bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state follows the last ')', because the command name in parentheses may itself contain
    // ')'. In "42 (a) b) Z 1" the last ')' is at index 8, and index 10 holds 'Z'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Polls every 20 ms and gives up once the deadline has passed with the process still alive, so it
// may overrun the limit by one poll.
bool waitUntilEnded(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test weights under the name tiny.en, the real voice model, and the installed whisper-cli.
class ResidentEngineTest : public ::testing::Test {
protected:
    // Every case compares with whisper-cli, so it must be installed. The test weights are linked
    // under the tiny.en file name, so Transcriber resolves that model to them.
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        ASSERT_TRUE(Transcriber::findWhisperBinary()) << "whisper-cli is not installed";
        fs::create_directories(box.userModels());
        fs::create_symlink(testData / "ggml-tiny.en-testweights.bin", box.userModels() / "ggml-tiny.en.bin");
        fs::create_symlink(testData / "ggml-silero-v6.2.0.bin", box.userModels() / "ggml-silero-v6.2.0.bin");
    }

    // Ten idle minutes keep the helper loaded for the length of any test.
    // ZeroIdleMinutesRunsPerCallOnly shows that zero bypasses the helper.
    static Transcriber transcriber(const std::string& model = "tiny.en", bool vad = true) {
        Transcriber t(model, "en", std::nullopt, vad, 0.5);
        t.setEngineIdleMinutes(10);
        return t;
    }

    test::SpeechSandbox box;
    // Each test gets a fresh ResidentEngine, so its counters reflect only that test's helpers.
    ResidentEngine engine{fs::path(PARLO_ENGINE_HELPER)};
};

// Each case may prepare the sandbox, reconfigure the Transcriber and choose the audio. A null
// function keeps the default: an untouched sandbox, the fixture transcriber and the speech file.
struct SameAsPerCallCase {
    const char* name;
    std::function<void(Transcriber&)> configure;
    std::function<fs::path(const test::SpeechSandbox&)> audio;
    std::function<void(const test::SpeechSandbox&)> prepare;
    int helperStarts = 1;  // 0: the files are missing and no engine runs at all
    int fallbacks = 0;     // 1: the helper refuses a malformed model and the per-call engine decides
};

void PrintTo(const SameAsPerCallCase& c, std::ostream* os) { *os << c.name; }

class SameAsPerCall : public ResidentEngineTest, public ::testing::WithParamInterface<SameAsPerCallCase> {};

TEST_P(SameAsPerCall, TextAndFailureMatchWhisperCli) {
    const SameAsPerCallCase& c = GetParam();
    if (c.prepare) c.prepare(box);
    Transcriber t = transcriber();
    if (c.configure) c.configure(t);
    const fs::path audio = c.audio ? c.audio(box) : speech;

    // The per-call run comes first, on the same Transcriber and audio, and gives the reference
    // that the resident run must equal field by field.
    const Outcome perCall = outcomeOf([&] { return t.transcribe(audio); });
    const Outcome resident = outcomeOf([&] { return engine.transcribe(t, audio); });
    EXPECT_EQ(resident, perCall);
    EXPECT_EQ(engine.fallbacks(), c.fallbacks);
    EXPECT_EQ(engine.helperStarts(), c.helperStarts);
    // Where a helper was expected, it must still be running afterwards, including in the cases it
    // refused.
    if (c.helperStarts == 1) {
        EXPECT_TRUE(engine.helperProcess()) << "the helper did not survive the request";
    }
}

// Writes a 44-byte PCM header for 16000 samples per second at two bytes each (32000 bytes per
// second), followed by zeroed samples. With 0 samples the RIFF size is 36 and the data chunk is
// empty.
fs::path silentWav(const fs::path& path, std::uint32_t samples) {
    std::string data(samples * 2, '\0');
    // Emits the value as four little-endian bytes.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string wav = "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + std::string{1, 0, 1, 0} + u32(16000) +
                      u32(32000) + std::string{2, 0, 16, 0} + "data" + u32(data.size()) + data;
    test::writeFile(path, wav);
    return path;
}

// The file is removed first, because writing through the fixture's symlink would overwrite the
// shared test weights.
void replaceModel(const test::SpeechSandbox& box, const std::string& bytes) {
    fs::remove(box.userModels() / "ggml-tiny.en.bin");
    test::writeFile(box.userModels() / "ggml-tiny.en.bin", bytes);
}

// Each instantiated test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameAsPerCall,
    ::testing::Values(
        SameAsPerCallCase{"VoiceActivityOn", nullptr, nullptr, nullptr},
        SameAsPerCallCase{"VoiceActivityOff", [](Transcriber& into) { into = Transcriber("tiny.en", "en", std::nullopt, false, 0.5); },
                          nullptr, nullptr},
        SameAsPerCallCase{"PromptCarried",
                          [](Transcriber& into) { into = Transcriber("tiny.en", "en", std::string("  Meeting notes. "), true, 0.3); },
                          nullptr, nullptr},
        SameAsPerCallCase{"Dictionary",
                          [](Transcriber& into) { into.setCustomDictionary({{"jason", "JSON"}, {"cube control", "kubectl"}}); },
                          nullptr, nullptr},
        SameAsPerCallCase{"FittedAudioContext", [](Transcriber& into) { into.setFitAudioContext(true); }, nullptr,
                          nullptr},
        SameAsPerCallCase{"FittedAudioContextShortTake", [](Transcriber& into) { into.setFitAudioContext(true); },
                          [](const test::SpeechSandbox& b) {
                              // The first 3 s of the speech: the floor of the fitted window. The
                              // file's own header carries more chunks than the canonical 44 bytes,
                              // so the samples are taken from its data chunk under a header of ours.
                              const std::string whole = bytesOf(speech);
                              // This is the offset of the first sample: the 4-byte "data" id plus
                              // its 4-byte size.
                              const std::size_t samples = whole.find("data") + 8;
                              // Three seconds at 32000 bytes per second is 96000 bytes.
                              const std::uint32_t data = 3 * 32000;
                              // The first 36 bytes are kept as the RIFF and fmt header. The data
                              // size starts as four zero bytes and is patched below.
                              std::string head = whole.substr(0, 36) + "data" + std::string(4, '\0') +
                                                 whole.substr(samples, data);
                              // The RIFF size counts everything after its own first 8 bytes: 36 +
                              // 96000 = 96036, written little-endian at offset 4. The data size of
                              // 96000 goes at offset 40.
                              const std::uint32_t riff = 36 + data;
                              for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>(riff >> (8 * i));
                              for (int i = 0; i < 4; ++i) head[40 + i] = static_cast<char>(data >> (8 * i));
                              test::writeFile(b.home() / "short.wav", head);
                              return b.home() / "short.wav";
                          },
                          nullptr},
        SameAsPerCallCase{"SpokenPunctuation", [](Transcriber& into) { into.setSpokenPunctuation(true); }, nullptr, nullptr},
        SameAsPerCallCase{"OtherLanguageOnEnglishModel",
                          [](Transcriber& into) { into = Transcriber("tiny.en", "de", std::nullopt, false, 0.5); }, nullptr,
                          nullptr},
        SameAsPerCallCase{"EmptyWav", nullptr,
                          [](const test::SpeechSandbox& b) { return silentWav(b.home() / "empty.wav", 0); }, nullptr},
        SameAsPerCallCase{"MissingAudio", nullptr,
                          [](const test::SpeechSandbox& b) { return b.home() / "gone.wav"; }, nullptr},
        SameAsPerCallCase{"MissingModel", nullptr, nullptr,
                          [](const test::SpeechSandbox& b) { fs::remove(b.userModels() / "ggml-tiny.en.bin"); }, 0},
        SameAsPerCallCase{"MissingVoiceModel", nullptr, nullptr,
                          [](const test::SpeechSandbox& b) { fs::remove(b.userModels() / "ggml-silero-v6.2.0.bin"); },
                          0},
        // whisper-cli aborts on the first, reads the second to the end and refuses the third; the
        // helper refuses all three without dying and leaves them to it.
        SameAsPerCallCase{"ModelCutShort", nullptr, nullptr,
                          [](const test::SpeechSandbox& b) {
                              replaceModel(b, bytesOf(testData / "ggml-tiny.en-testweights.bin").substr(0, 100));
                          },
                          1, 1},
        SameAsPerCallCase{"ModelVocabularyCutShort", nullptr, nullptr,
                          [](const test::SpeechSandbox& b) {
                              replaceModel(b, bytesOf(testData / "ggml-tiny.en-testweights.bin").substr(0, 300000));
                          },
                          1, 1},
        SameAsPerCallCase{"NotAModel", nullptr, nullptr,
                          [](const test::SpeechSandbox& b) { replaceModel(b, std::string(4096, 'x')); }, 1, 1}),
    [](const auto& param) { return std::string(param.param.name); });

// /proc/<pid>/environ lists NUL-separated entries from the process's latest exec, so a helper that
// re-executes itself shows its new environment here. Returns the value after the key, or
// "(unset)".
std::string waitPolicyOf(pid_t pid) {
    const std::string entries = bytesOf("/proc/" + std::to_string(pid) + "/environ");
    constexpr std::string_view key = "OMP_WAIT_POLICY=";
    for (std::size_t at = 0; at < entries.size(); at = entries.find('\0', at) + 1)
        if (std::string_view(entries).substr(at).starts_with(key)) return entries.c_str() + at + key.size();
    return "(unset)";
}

// A helper whose wait policy is Parlo's, left with one core for its four threads, starts itself over
// waiting passively: the same process on the same pipes, loaded again, answering as before.
TEST_F(ResidentEngineTest, AHelperWhoseCoresGetCrowdedStartsOverWaitingPassively) {
    const Transcriber t = transcriber();
    const auto files = t.findEngineFiles();
    // The test's own OMP_WAIT_POLICY and GOMP_SPINCOUNT are left out, so the helper begins with
    // neither. The first check below depends on that.
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("OMP_WAIT_POLICY=") && !std::string_view(*entry).starts_with("GOMP_SPINCOUNT="))
            inherited.emplace_back(*entry);
    int toHelper = -1, fromHelper = -1;
    // startConnected fills toHelper and fromHelper with this side's pipe ends.
    ChildProcess helper = ChildProcess::startConnected(PARLO_ENGINE_HELPER, {"--threads", "4", "--idle-seconds", "600"},
                                                       toHelper, fromHelper, engineEnvironment(inherited, false));
    EngineProtocol::Reader reader(fromHelper);
    const EngineRequest request{EngineRequest::Kind::transcribe, t.arguments(files.model.string(), speech, files.vadModel)};
    // Sends the whole encoded request, then reads one answer, allowing 240 s for each of the
    // reader's two limits.
    const auto ask = [&] {
        EngineAnswer answer;
        EXPECT_TRUE(EngineProtocol::writeAll(toHelper, EngineProtocol::encode(request)));
        EXPECT_EQ(reader.read(answer, 240s, 240s), EngineProtocol::Reader::Status::ok);
        return answer;
    };
    const EngineAnswer before = ask();
    EXPECT_EQ(before.kind, EngineAnswer::Kind::ok);
    EXPECT_EQ(waitPolicyOf(helper.id()), "(unset)");

    // The helper is pinned to the first CPU that this test may use, which leaves its four threads
    // a single core.
    cpu_set_t ours, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof ours, &ours), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &ours)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(helper.id(), sizeof one, &one), 0);
    // Polls every 100 ms for up to 120 s until the helper has started over with a passive wait
    // policy.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (waitPolicyOf(helper.id()) != "passive" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(waitPolicyOf(helper.id()), "passive");

    // The same pid, pipes and reader are used as before, so the restarted helper must answer on
    // them with the same text.
    const EngineAnswer after = ask();
    EXPECT_EQ(after.kind, EngineAnswer::Kind::ok);
    EXPECT_EQ(after.text, before.text);
    ::close(toHelper);
    ::close(fromHelper);
    // With both pipe ends closed, the helper should exit by itself within 30 s; the SIGKILL stop
    // then only cleans up.
    EXPECT_TRUE(waitUntilEnded(helper.id(), 30s));
    helper.stop(SIGKILL);
}

// A command line the helper was not taught is refused by name, and the helper goes on serving.
TEST_F(ResidentEngineTest, AnUnknownOptionIsRefusedByNameAndTheHelperStaysUsable) {
    const Transcriber t = transcriber();
    const auto files = t.findEngineFiles();
    // The helper is started directly, outside ResidentEngine, so its raw answer can be inspected.
    auto helper = EngineHelperProcess::start(PARLO_ENGINE_HELPER, {"--threads", "2"});
    std::vector<std::string> arguments = t.arguments(files.model.string(), speech, files.vadModel);
    // The option is inserted after the first two arguments, and the refusal must name it.
    arguments.insert(arguments.begin() + 2, {"--entropy-thold", "2.8"});
    EngineAnswer answer;
    ASSERT_EQ(helper->exchange({EngineRequest::Kind::transcribe, arguments}, answer, 240s),
              EngineHelperProcess::Outcome::answered);
    EXPECT_EQ(answer.kind, EngineAnswer::Kind::unsupported);
    EXPECT_EQ(answer.text, "unknown option --entropy-thold");

    // The same helper then serves the request without the extra option. Its raw output, put
    // through transcriptFromOutput, must equal the per-call transcript.
    ASSERT_EQ(helper->exchange({EngineRequest::Kind::transcribe, t.arguments(files.model.string(), speech, files.vadModel)},
                               answer, 240s),
              EngineHelperProcess::Outcome::answered);
    EXPECT_EQ(answer.kind, EngineAnswer::Kind::ok);
    EXPECT_EQ(Transcriber::transcriptFromOutput(answer.text), t.transcribe(speech));
}

// The per-call engine takes over from a refusing helper, and the user's log says so.
TEST_F(ResidentEngineTest, ARefusedRequestIsReportedOnStandardError) {
    const Transcriber t = transcriber();
    const std::string perCall = t.transcribe(speech);
    const fs::path program = box.home() / "refusing-engine";
    // Reads 10 bytes of the request, then answers "unsupported 22" followed by the 22 bytes of
    // "unknown option --fancy". It sleeps so it is still alive while the answer is read.
    test::writeFile(program, "#!/bin/sh\nhead -c 10 >/dev/null\nprintf 'unsupported 22\\nunknown option --fancy'\nsleep 5\n",
                    0755);
    ResidentEngine refusing(program);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refusing.transcribe(t, speech), perCall);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning: the resident engine left this dictation to whisper-cli: unknown option --fancy"),
              std::string::npos)
        << err;
    EXPECT_EQ(refusing.fallbacks(), 1);
}

TEST_F(ResidentEngineTest, KilledMidRequestFallsBackAndTheNextDictationGetsAFreshHelper) {
    const Transcriber t = transcriber();
    const Outcome perCall = outcomeOf([&] { return t.transcribe(speech); });
    // Prewarming starts the helper before the dictation, so there is a process id to stop.
    engine.prewarm(t);
    const auto first = engine.helperProcess();
    ASSERT_TRUE(first);
    // Stopped, it cannot answer before it is killed.
    ::kill(*first, SIGSTOP);
    Outcome during;
    std::thread dictation([&] { during = outcomeOf([&] { return engine.transcribe(t, speech); }); });
    // The pause gives the dictation time to reach the stopped helper before the kill.
    std::this_thread::sleep_for(300ms);
    ::kill(*first, SIGKILL);
    dictation.join();
    EXPECT_EQ(during, perCall);
    EXPECT_EQ(engine.fallbacks(), 1);

    // The next dictation starts a second helper and is served by it, so fallbacks stays at 1.
    EXPECT_EQ(outcomeOf([&] { return engine.transcribe(t, speech); }), perCall);
    EXPECT_EQ(engine.fallbacks(), 1);
    EXPECT_EQ(engine.helperStarts(), 2);
    ASSERT_TRUE(engine.helperProcess());
    EXPECT_NE(*engine.helperProcess(), *first);
}

TEST_F(ResidentEngineTest, HelperUnloadsAfterTheIdleTimeAndComesBackForTheNextDictation) {
    engine.setIdleUnit(1s);  // engineIdleMinutes counts seconds here
    Transcriber t = transcriber();
    // With the unit set to seconds, the helper should exit about 2 s after the dictation. The
    // check at 1 s and the wait of up to 5 s more bracket that.
    t.setEngineIdleMinutes(2);
    engine.transcribe(t, speech);
    const auto pid = engine.helperProcess();
    ASSERT_TRUE(pid);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(processEnded(*pid)) << "unloaded before its idle time";
    EXPECT_TRUE(waitUntilEnded(*pid, 5s)) << "still loaded long after its idle time";

    // A second helper serves this dictation, with no fallback.
    EXPECT_NO_THROW(engine.transcribe(t, speech));
    EXPECT_EQ(engine.helperStarts(), 2);
    EXPECT_EQ(engine.fallbacks(), 0);
}

TEST_F(ResidentEngineTest, ZeroIdleMinutesRunsPerCallOnly) {
    Transcriber t = transcriber();
    engine.transcribe(t, speech);
    ASSERT_TRUE(engine.helperProcess());
    const pid_t loaded = *engine.helperProcess();
    // Once idle minutes are zero, prewarm and transcribe go per call and start no helper, and the
    // loaded helper must go away, so helperStarts stays at 1.
    t.setEngineIdleMinutes(0);
    engine.prewarm(t);
    EXPECT_NO_THROW(engine.transcribe(t, speech));
    EXPECT_FALSE(engine.helperProcess());
    EXPECT_TRUE(waitUntilEnded(loaded, 2s)) << "the model stayed loaded";
    EXPECT_EQ(engine.helperStarts(), 1);
}

TEST_F(ResidentEngineTest, ModelOrVoiceModelChangeRestartsTheHelper) {
    // base.en links to the same test weights. Only the model name and path differ, and that must
    // still restart the helper.
    fs::create_symlink(testData / "ggml-tiny.en-testweights.bin", box.userModels() / "ggml-base.en.bin");
    engine.transcribe(transcriber("tiny.en"), speech);
    const auto tiny = engine.helperProcess();
    // Repeating the same model must keep the same process.
    engine.transcribe(transcriber("tiny.en"), speech);
    EXPECT_EQ(engine.helperProcess(), tiny) << "restarted without a change";

    engine.transcribe(transcriber("base.en"), speech);
    ASSERT_TRUE(tiny && engine.helperProcess());
    EXPECT_NE(*engine.helperProcess(), *tiny);
    // The replaced helper must exit, not linger beside the new one.
    EXPECT_TRUE(waitUntilEnded(*tiny, 2s));

    // Another voice model: the old one would stay in the engine's state.
    const auto base = engine.helperProcess();
    fs::remove(box.userModels() / "ggml-silero-v6.2.0.bin");
    // The voice model link becomes a regular file with identical bytes. No other change is made
    // before the next dictation, which must start a third helper.
    test::writeFile(box.userModels() / "ggml-silero-v6.2.0.bin", bytesOf(testData / "ggml-silero-v6.2.0.bin"));
    engine.transcribe(transcriber("base.en"), speech);
    EXPECT_NE(engine.helperProcess(), base);
    EXPECT_EQ(engine.helperStarts(), 3);
    EXPECT_EQ(engine.fallbacks(), 0);
}

TEST_F(ResidentEngineTest, TwoDictationsAtOnceBothComeBack) {
    // However slow the machine, the second waits for the first rather than run per call.
    engine.setHelperWait(std::chrono::minutes(10));
    const Transcriber t = transcriber();
    const std::string perCall = t.transcribe(speech);
    // Each thread writes only its own slot.
    std::string results[2];
    std::thread a([&] { results[0] = engine.transcribe(t, speech); });
    std::thread b([&] { results[1] = engine.transcribe(t, speech); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], perCall);
    EXPECT_EQ(results[1], perCall);
    // One helper serves both dictations, one after the other.
    EXPECT_EQ(engine.helperStarts(), 1);
    EXPECT_EQ(engine.fallbacks(), 0);
}

TEST_F(ResidentEngineTest, PrewarmLoadsOnceAndTheDictationUsesThatHelper) {
    const Transcriber t = transcriber();
    engine.prewarm(t);
    const auto warmed = engine.helperProcess();
    ASSERT_TRUE(warmed);
    // A second prewarm with the same Transcriber keeps the running helper.
    engine.prewarm(t);
    engine.transcribe(t, speech);
    EXPECT_EQ(engine.helperProcess(), warmed);
    EXPECT_EQ(engine.helperStarts(), 1);
    EXPECT_EQ(engine.fallbacks(), 0);
}

// The voice-activity model in the helper finds the speech file's four stretches, in order and
// inside the recording, and the same helper then transcribes; without a helper there is no answer.
TEST_F(ResidentEngineTest, TheHelperFindsTheSpeechStretchesOfARecording) {
    // Voice activity is off in the Transcriber, yet detectSpeech still uses the voice model in the
    // helper.
    const Transcriber t = transcriber("tiny.en", false);
    const auto speech11 = engine.detectSpeech(t, speech);
    ASSERT_TRUE(speech11);
    ASSERT_EQ(speech11->size(), 4u);
    for (std::size_t i = 0; i < speech11->size(); ++i) {
        const SpeechSpan& span = (*speech11)[i];
        EXPECT_LT(span.start, span.end);
        // The stretches are in order and do not overlap: each starts at or after the previous
        // one's end.
        EXPECT_GE(span.start, i == 0 ? 0.0 : (*speech11)[i - 1].end);
        EXPECT_LE(span.end, 11.0);
    }
    engine.transcribe(t, speech);
    EXPECT_EQ(engine.helperStarts(), 1);
    EXPECT_EQ(engine.fallbacks(), 0);

    // A copy with zero idle minutes has no helper, so detectSpeech returns no value.
    Transcriber perCall = t;
    perCall.setEngineIdleMinutes(0);
    EXPECT_FALSE(engine.detectSpeech(perCall, speech));
}

// The real voice-activity model hears no speech in the room's sounds, nor in a word shorter than a
// quarter second: what the energy hears of them stands, so a short word is never skipped.
TEST_F(ResidentEngineTest, TheVoiceModelAddsNoSpeechToTheRoomsSoundsNorTakesAShortWordAway) {
    using test::TakeSounds;
    using Level = SpeechPresence::Level;
    const Transcriber t = transcriber("tiny.en", false);
    // measure receives a detector backed by this engine's helper.
    const SpeechPresence::DetectSpeech detect = [&](const fs::path& audio) { return engine.detectSpeech(t, audio); };
    struct Case {
        const char* name;
        std::vector<std::int16_t> sound;
        Level level;
    };
    const std::vector<Case> cases{
        {"silence", TakeSounds::silence(3), Level::none},
        {"room noise", TakeSounds::roomNoise(3), Level::none},
        {"a breath", TakeSounds::breath(3, 1.2), Level::little},
        {"a 0.2 s tap", TakeSounds::tap(3, 1.2), Level::little},
        {"a 3 s sentence", TakeSounds::after(TakeSounds::roomNoise(1), TakeSounds::sentence(3)), Level::clear},
        {"its first word", TakeSounds::after(TakeSounds::roomNoise(1), TakeSounds::sentence(0.55)), Level::little},
    };
    for (const auto& c : cases) {
        const fs::path take = box.home() / "take.wav";
        ASSERT_TRUE(TakeSounds::write(take, c.sound));
        // These are the stretches that the voice model alone reports for the take.
        const auto spans = engine.detectSpeech(t, take);
        ASSERT_TRUE(spans) << c.name;
        const auto heard = SpeechPresence::measure(take, detect);
        ASSERT_TRUE(heard) << c.name;
        std::cout << c.name << ": " << heard->seconds << " s by " << (heard->byVoiceModel ? "the voice model" : "energy")
                  << ", the voice model alone " << spans->size() << " stretches" << std::endl;
        EXPECT_EQ(heard->level, c.level) << c.name << ": " << heard->seconds << " s";
        // Below clear, the voice model alone finds no stretch, so a level of little comes from the
        // energy measure.
        if (c.level != Level::clear) EXPECT_TRUE(spans->empty()) << c.name;
    }
}

// Helpers that fail in every way the real one might: each dictation still gets the per-call
// result, and a helper that keeps dying is not started over and over.
TEST_F(ResidentEngineTest, BrokenHelpersFallBackWithoutARestartLoop) {
    const Transcriber t = transcriber();
    const Outcome perCall = outcomeOf([&] { return t.transcribe(speech); });
    // One script exits at once. One answers with a line that is not an answer. One announces
    // 99999999999999 bytes. The last two read 10 bytes first and then sleep, so they stay alive.
    const std::pair<const char*, const char*> helpers[] = {
        {"exits", "#!/bin/sh\nexit 3\n"},
        {"nonsense", "#!/bin/sh\nhead -c 10 >/dev/null\necho 'hello there'\nsleep 5\n"},
        {"answers too much", "#!/bin/sh\nhead -c 10 >/dev/null\necho 'ok 99999999999999'\nsleep 5\n"},
    };
    for (const auto& [name, script] : helpers) {
        SCOPED_TRACE(name);
        const fs::path program = box.home() / "fake-engine";
        test::writeFile(program, script, 0755);
        ResidentEngine broken(program);
        // Three dictations give three fallbacks but only two starts, so at least one dictation ran
        // per call without starting a helper.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(outcomeOf([&] { return broken.transcribe(t, speech); }), perCall);
        EXPECT_EQ(broken.fallbacks(), 3);
        EXPECT_EQ(broken.helperStarts(), 2);
    }
    // A helper program that does not exist costs one fallback and still gives the per-call result.
    ResidentEngine missing(box.home() / "no-such-engine");
    EXPECT_EQ(outcomeOf([&] { return missing.transcribe(t, speech); }), perCall);
    EXPECT_EQ(missing.fallbacks(), 1);
}

}  // namespace
}  // namespace parlo
