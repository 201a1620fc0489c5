#include "ports/ChildProcess.h"
#include "speech/EngineEnvironment.h"
#include "speech/EngineHelperProcess.h"
#include "speech/DictionaryPostProcessor.h"
#include "speech/TextPostProcessor.h"
#include "speech/Transcriber.h"
#include "speech/TranscriberError.h"

#include "SpeechTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The stand-in engine sits in the bundle, which the search tries before any installed engine.
class StandInEngineRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(box.bundleEngine().parent_path());
        fs::create_symlink(PARLO_STAND_IN_ENGINE, box.bundleEngine());
        test::writeFile(box.userModels() / "ggml-base.en.bin", "lmgg");
        test::writeFile(box.userModels() / "ggml-silero-v6.2.0.bin", "GGUF");
    }
    void TearDown() override {
        ::unsetenv("PARLO_STAND_IN_MODE");
        ::unsetenv("PARLO_STAND_IN_ARGS");
    }

    static void mode(const char* name) { ::setenv("PARLO_STAND_IN_MODE", name, 1); }

    // Runs a transcription and returns its error's kind, with what reached standard error.
    TranscriberError::Kind failureOf(const Transcriber& t, std::string& standardError) {
        ::testing::internal::CaptureStderr();
        try {
            t.transcribe(box.home() / "rec.wav");
        } catch (const TranscriberError& error) {
            standardError = ::testing::internal::GetCapturedStderr();
            return error.kind();
        }
        standardError = ::testing::internal::GetCapturedStderr();
        ADD_FAILURE() << "transcription did not fail";
        return {};
    }

    test::SpeechSandbox box;
    Transcriber transcriber{"base.en", "en", std::nullopt, true, 0.5};
};

TEST_F(StandInEngineRun, ReturnsTrimmedOutputWithoutMarkers) {
    mode("text");
    const fs::path argsFile = box.home() / "args.txt";
    ::setenv("PARLO_STAND_IN_ARGS", argsFile.c_str(), 1);
    EXPECT_EQ(transcriber.transcribe(box.home() / "rec.wav"), "Hello world");
    EXPECT_THAT(readLines(argsFile),
                ::testing::ElementsAre("-m", (box.userModels() / "ggml-base.en.bin").string(), "-f",
                                       (box.home() / "rec.wav").string(), "-l", "en", "-nt", "-mc", "0", "--vad",
                                       "--vad-model", (box.userModels() / "ggml-silero-v6.2.0.bin").string(),
                                       "--vad-threshold", "0.5"));
}

// How the engine's threads wait is Parlo's choice, by the load, marked as such for the helper; a
// policy the user set is theirs and comes unmarked. Both ways an engine starts: per call and as the
// resident helper.
TEST_F(StandInEngineRun, EnginesWaitAsParloChoosesUnlessTheUserChoseAPolicy) {
    mode("text");
    const fs::path policyFile = box.home() / "policy.txt";
    ::setenv("PARLO_STAND_IN_WAIT_POLICY", policyFile.c_str(), 1);
    for (const char* userPolicy : {static_cast<const char*>(nullptr), "active"}) {
        SCOPED_TRACE(userPolicy ? userPolicy : "unset");
        if (userPolicy) ::setenv("OMP_WAIT_POLICY", userPolicy, 1);
        else ::unsetenv("OMP_WAIT_POLICY");
        const auto expectWaitAsChosen = [&](const char* how) {
            const auto lines = readLines(policyFile);
            if (userPolicy) {
                EXPECT_THAT(lines, ::testing::ElementsAre(userPolicy, "(unset)")) << how;
            } else {
                ASSERT_EQ(lines.size(), 2u) << how;
                EXPECT_THAT(lines[0], ::testing::AnyOf("passive", "(unset)")) << how;
                EXPECT_EQ(lines[1], "auto") << how;
            }
        };

        fs::remove(policyFile);
        transcriber.transcribe(box.home() / "rec.wav");
        expectWaitAsChosen("per call");

        fs::remove(policyFile);
        auto helper = EngineHelperProcess::start(PARLO_STAND_IN_ENGINE, {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (readLines(policyFile).size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        expectWaitAsChosen("resident helper");
    }
    ::unsetenv("OMP_WAIT_POLICY");
    ::unsetenv("PARLO_STAND_IN_WAIT_POLICY");
}

TEST_F(StandInEngineRun, MarkersOnlyOrUndecodableOutputGiveEmptyText) {
    mode("blank");
    EXPECT_EQ(transcriber.transcribe(box.home() / "rec.wav"), "");
    mode("invalid-utf8");
    EXPECT_EQ(transcriber.transcribe(box.home() / "rec.wav"), "");
}

TEST_F(StandInEngineRun, NonZeroExitForwardsEngineErrorAndDiscardsText) {
    mode("fail");
    std::string err;
    EXPECT_EQ(failureOf(transcriber, err), TranscriberError::Kind::transcriptionFailed);
    EXPECT_EQ(err, "whisper-cpp: error: failed to open\n");
}

TEST_F(StandInEngineRun, SilentFailureWritesNoEngineLine) {
    mode("fail-silently");
    std::string err;
    EXPECT_EQ(failureOf(transcriber, err), TranscriberError::Kind::transcriptionFailed);
    EXPECT_THAT(err, Not(HasSubstr("whisper-cpp:")));
}

TEST_F(StandInEngineRun, DeathBySignalIsAFailure) {
    mode("signal");
    std::string err;
    EXPECT_EQ(failureOf(transcriber, err), TranscriberError::Kind::transcriptionFailed);
}

// A hung engine is ended at the limit, however long it meant to take, and the run fails with
// the limit in words. The stand-in would sleep a minute; the limit here is a fraction of that.
TEST_F(StandInEngineRun, HungEngineIsEndedAtTheTimeLimit) {
    mode("slow");
    const fs::path pidFile = box.home() / "engine.pid";
    ::setenv("PARLO_STAND_IN_PID", pidFile.c_str(), 1);
    transcriber.setTimeLimitOverride(std::chrono::milliseconds(1500));
    std::string err;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(transcriber, err), TranscriberError::Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
    ::unsetenv("PARLO_STAND_IN_PID");
    std::ifstream in(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid) << "the stand-in never ran";
    // Reaped, not merely signalled: no process with that id is left.
    EXPECT_NE(::kill(pid, 0), 0);
    try {
        transcriber.transcribe(box.home() / "rec.wav");
    } catch (const TranscriberError& error) {
        EXPECT_STREQ(error.what(), "The speech engine gave no text within 2 seconds and was stopped");
    }
}

// Generous and growing with the take: two minutes, plus ten seconds per second of audio.
TEST_F(StandInEngineRun, TimeLimitGrowsWithTheAudio) {
    const fs::path audio = box.home() / "minute.wav";
    test::writeFile(audio, std::string(60 * 32000, '\0'));
    EXPECT_EQ(transcriber.timeLimit(audio), std::chrono::seconds(120 + 600));
    EXPECT_EQ(transcriber.timeLimit(box.home() / "missing.wav"), std::chrono::seconds(120));
}

TEST_F(StandInEngineRun, MegabytesOnBothStreamsDoNotStall) {
    mode("flood");
    const std::string text = transcriber.transcribe(box.home() / "rec.wav");
    EXPECT_EQ(text.size(), 64u * 64 * 1024 - 1);
    EXPECT_EQ(text.find_first_not_of("o "), std::string::npos);
}

TEST_F(StandInEngineRun, MissingFilesAreReportedBeforeTheEngineRuns) {
    mode("fail");  // would be transcriptionFailed if it ran
    fs::remove(box.userModels() / "ggml-silero-v6.2.0.bin");
    std::string err;
    EXPECT_EQ(failureOf(transcriber, err), TranscriberError::Kind::vadModelNotFound);

    // Without voice activity the missing voice model is not looked for.
    Transcriber noVad("base.en", "en", std::nullopt, false, 0.5);
    mode("text");
    EXPECT_EQ(noVad.transcribe(box.home() / "rec.wav"), "Hello world");

    fs::remove(box.userModels() / "ggml-base.en.bin");
    try {
        noVad.transcribe(box.home() / "rec.wav");
        ADD_FAILURE() << "no model, yet it ran";
    } catch (const TranscriberError& error) {
        EXPECT_EQ(error.kind(), TranscriberError::Kind::modelNotFound);
        EXPECT_EQ(error.modelName(), "base.en");
    }
}

// Dictations are not serialised: the whole road from engine to finished text may run several
// times at once, with different dictionaries when the user edits them in between.
TEST_F(StandInEngineRun, SeveralDictationsAtOnce) {
    mode("text");
    const std::vector<DictionaryEntry> dictionaries[2] = {{{"hello", "Hi"}}, {{"world", "there"}}};
    const std::string expected[2] = {"Hi world.", "Hello there."};
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            const std::string text = TextPostProcessor::process(transcriber.transcribe(box.home() / "rec.wav") + " period");
            results[i] = DictionaryPostProcessor::process(text, dictionaries[i % 2]);
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected[i % 2]);
}

// The installed engine with every option we can pass. The engine answers an option it does not
// know with its usage text and exit status 0, so its diagnostics are read as well: it must have
// gone on to process the file with voice activity on. The weights are placeholders, so the text
// itself means nothing.
TEST(RealSpeechEngine, AcceptsTheFullCommandLine) {
    PARLO_REQUIRE_TEST_ENV();
    test::SpeechSandbox box;
    const fs::path data = PARLO_TESTDATA_DIR;
    const fs::path audio = data / "speech-11s-16k-mono.wav";
    fs::create_directories(box.userModels());
    fs::create_symlink(data / "ggml-tiny.en-testweights.bin", box.userModels() / "ggml-tiny.en.bin");
    fs::create_symlink(data / "ggml-silero-v6.2.0.bin", box.userModels() / "ggml-silero-v6.2.0.bin");
    const auto engine = Transcriber::findWhisperBinary();
    ASSERT_TRUE(engine.has_value()) << "speech engine not installed";

    Transcriber t("tiny.en", "en", std::string("  Notes from the weekly meeting. "), true, 0.5);
    t.setSpokenPunctuation(true);
    t.setCustomDictionary({{"jason", "JSON"}, {"new york", "NYC"}, {"cube control", "kubectl"}});

    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(t.transcribe(audio));
    const std::string forwarded = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(forwarded, Not(HasSubstr("whisper-cpp:"))) << forwarded;

    const auto args = t.arguments(Transcriber::findModel("tiny.en")->string(), audio,
                                  Transcriber::findVADModel()->string());
    ASSERT_THAT(args, ::testing::Contains("--suppress-regex"));
    ASSERT_THAT(args, ::testing::Contains("--carry-initial-prompt"));
    ChildProcess::Options options;
    options.environment = engineEnvironment();
    const auto run = ChildProcess::run(*engine, args, options);
    EXPECT_EQ(run.terminationStatus, 0);
    EXPECT_FALSE(run.terminatedBySignal);
    EXPECT_THAT(run.standardError, Not(HasSubstr("unknown argument")));
    EXPECT_THAT(run.standardError, HasSubstr("processing '" + audio.string() + "'"));
    EXPECT_THAT(run.standardError, HasSubstr("VAD is enabled"));
}

}  // namespace
}  // namespace parlo
