#include "ControllerHarness.h"

#include "audio/RecordingStore.h"
#include "controller/DictationPipeline.h"
#include "speech/Pcm16Wav.h"

#include <gmock/gmock.h>

#include <chrono>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

namespace parlo {
namespace {

using testing::ElementsAre;
using Kind = StatusBarState::Kind;

class AppDelegatePipelineTest : public test::ControllerHarness {};

// Key events against the two modes; each row is a sequence and what it leaves behind.
struct KeyCase {
    const char* name;
    bool toggleMode;
    bool paused;
    const char* events;  // d = key down, r = repeated key down, u = key up, P = pause, U = unpause
    int starts;
    int stops;
};

class KeyTable : public test::ControllerHarness, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, StartsAndStopsAsTheModeSays) {
    const KeyCase& row = GetParam();
    config.toggleMode = row.toggleMode;
    auto delegate = launch();
    delegate->setShortcutPaused(row.paused);
    for (const char* event = row.events; *event; ++event) {
        switch (*event) {
        case 'd': press(); break;
        case 'r': keys->emitGlobal({KeyEvent::Type::keyDown, f5, 0, true}); break;
        case 'u': release(); break;
        case 'P': delegate->setShortcutPaused(true); break;
        case 'U': delegate->setShortcutPaused(false); break;
        }
        hardware.deliver(160);
    }
    const auto played = sounds->played;
    EXPECT_EQ(std::count(played.begin(), played.end(), "Tink"), row.starts);
    EXPECT_EQ(std::count(played.begin(), played.end(), "Pop"), row.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeyTable,
    testing::Values(KeyCase{"HoldPressAndRelease", false, false, "du", 1, 1},
                    KeyCase{"HoldRepeatsStartOnce", false, false, "drrru", 1, 1},
                    KeyCase{"HoldReleaseWithoutPressDoesNothing", false, false, "u", 0, 0},
                    KeyCase{"TogglePressTwiceStops", true, false, "dudu", 1, 1},
                    KeyCase{"ToggleReleaseNeverStops", true, false, "duuu", 1, 0},
                    KeyCase{"PausedPressIsIgnored", false, true, "du", 0, 0},
                    KeyCase{"ReleaseWhilePausedStillStops", false, false, "dPu", 1, 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AppDelegatePipelineTest, DictationIsPastedAndTheThrowAwayFileRemoved) {
    config.spokenPunctuation = true;
    config.customDictionary = std::vector<DictionaryEntry>{{"parlo", "Parlo"}};
    engineText = "hello parlo period";
    auto delegate = launch();
    clearLines();
    press();
    EXPECT_EQ(state(*delegate), Kind::recording);
    EXPECT_THAT(sounds->played, ElementsAre("Tink"));
    hardware.deliver(512);
    release();
    EXPECT_EQ(state(*delegate), Kind::transcribing);
    EXPECT_THAT(sounds->played, ElementsAre("Tink", "Pop"));
    settle();
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_EQ(delegate->lastTranscription(), "hello Parlo.");
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(pasteboard->string(), "hello Parlo.");
    ASSERT_EQ(transcribedFiles.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(transcribedFiles[0])) << "a throw-away recording goes after use";
    main->advance(1.0);
    EXPECT_NE(pasteboard->string(), std::optional<std::string>("hello Parlo.")) << "clipboard restored";
}

// The model loads when listening starts, and again on a key press in case it was unloaded meanwhile;
// both on the global queue, never on the main thread.
// Before "Ready.", so the first dictation does not wait for a warm-up still under way.
TEST_F(AppDelegatePipelineTest, EngineIsWarmedBeforeListeningStartsAndOnEachPress) {
    config.modelSize = "tiny.en";
    auto delegate = launch();
    EXPECT_THAT(prewarmedWith, ElementsAre("tiny.en"));
    press();
    EXPECT_THAT(prewarmedWith, ElementsAre("tiny.en")) << "ran on the main thread";
    settle();
    EXPECT_THAT(prewarmedWith, ElementsAre("tiny.en", "tiny.en"));
}

TEST_F(AppDelegatePipelineTest, NoFocusedInputLeavesTheTextCopiedForOneAndAHalfSeconds) {
    focusedTextInput = false;
    auto delegate = launch();
    dictate();
    settle();
    EXPECT_EQ(state(*delegate), Kind::copiedToClipboard);
    EXPECT_EQ(pastes, 0);
    main->advance(1.4);
    EXPECT_EQ(state(*delegate), Kind::copiedToClipboard);
    main->advance(0.2);
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_EQ(pasteboard->string(), "hello world") << "the text stays for the user to paste";
}

TEST_F(AppDelegatePipelineTest, AClipboardThatRefusesTheTextIsReportedNotCalledCopied) {
    pasteboard->refuseWrites = true;
    auto delegate = launch();
    dictate();
    settle();
    EXPECT_TRUE(delegate->statusBar()->state().isError());
    EXPECT_EQ(lines().back().rfind("Error: The text could not be put on the clipboard.", 0), 0u);
    EXPECT_EQ(delegate->lastTranscription(), "hello world") << "the words stay reachable from the menu";
    EXPECT_EQ(pastes, 0);
}

// The screen locked while the key was held: the text must not reach the locker's password field,
// and stays reachable from the menu.
TEST_F(AppDelegatePipelineTest, ScreenLockedBeforeTheReleaseGetsNoPaste) {
    pasteboard->simulateExternalWrite({});
    auto delegate = launch();
    press();
    hardware.deliver(512);
    sessionLocked = true;
    release();
    sessionLocked = false;  // unlocked again before the engine is done: still no paste
    settle();
    EXPECT_EQ(pastes, 0);
    EXPECT_TRUE(pasteboard->items().empty()) << "the clipboard is not touched";
    EXPECT_EQ(delegate->lastTranscription(), "hello world");
    EXPECT_TRUE(delegate->statusBar()->state().isError());
    EXPECT_EQ(lines().back().rfind("Error: The screen was locked, so the text was not pasted.", 0), 0u);
}

// A dictation finishing while the hotkey is held for the next one waits for the release: the
// hotkey's grab would take the keystroke. Then it is pasted, before the next one.
TEST_F(AppDelegatePipelineTest, ADictationFinishedWhileTheKeyIsHeldIsPastedAfterTheRelease) {
    auto delegate = launch();
    engineText = "first";
    dictate();
    press();
    hardware.deliver(512);
    settle();
    EXPECT_EQ(pastes, 0);
    EXPECT_EQ(state(*delegate), Kind::recording);
    main->advance(2.0);
    EXPECT_EQ(pastes, 0);
    engineText = "second";
    release();
    main->runUntilIdle();
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(pasteboard->string(), "first");
    settle();
    main->advance(TextInserter::pasteSettleSeconds);
    EXPECT_EQ(pastes, 2);
    EXPECT_EQ(pasteboard->string(), "second");
    EXPECT_EQ(delegate->lastTranscription(), "second");
}

TEST_F(AppDelegatePipelineTest, EngineErrorShowsForFiveSecondsUnlessSomethingElseCame) {
    engineError = "The engine failed.";
    auto delegate = launch();
    dictate();
    settle();
    const std::string shown = "The engine failed. The recording is kept under Recent Recordings.";
    EXPECT_TRUE(printed("Error: " + shown));
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(shown));
    main->advance(3.0);
    press();  // a new recording replaces the error
    main->advance(2.5);
    EXPECT_EQ(state(*delegate), Kind::recording) << "the 5 s return only resets an error";
    release();
    settle();
    main->advance(5.0);
    EXPECT_EQ(state(*delegate), Kind::idle);
}

// Megabytes from the engine are no dictation: the start is pasted, cut between two characters,
// and the status item says it was cut.
TEST_F(AppDelegatePipelineTest, AnAnswerOfMegabytesIsCutAndSaidSo) {
    engineText = "x";
    for (int i = 0; i < 5'000'000; ++i) engineText += "\u00e9";  // two bytes each, the first at odd offsets
    auto delegate = launch();
    dictate();
    settle();
    EXPECT_EQ(pastes, 1);
    ASSERT_TRUE(delegate->lastTranscription());
    EXPECT_EQ(delegate->lastTranscription()->size(), 199'999u);
    EXPECT_EQ(pasteboard->string(), delegate->lastTranscription());
    EXPECT_EQ(delegate->statusBar()->state(),
              StatusBarState::error("The speech engine gave more than 200 kB of text, so only its start was pasted. "
                                    "It is kept as the last dictation in the Parlo menu."));
}

// A take its microphone left early is pasted, and the status item says why it is short.
TEST_F(AppDelegatePipelineTest, ATakeCutByAnUnplugSaysSoInTheStatusItem) {
    auto delegate = launch();
    hardware.takeLostMicrophone = true;
    dictate();
    settle();
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(delegate->statusBar()->state(),
              StatusBarState::error("The microphone was disconnected during recording; the take ended there."));
    hardware.takeLostMicrophone = false;
    main->advance(5.0);
    dictate();
    settle();
    EXPECT_EQ(state(*delegate), Kind::idle);
}

TEST_F(AppDelegatePipelineTest, EmptyTextInsertsNothingAndKeepsTheLastDictation) {
    auto delegate = launch();
    dictate();
    settle();
    engineText = "";
    dictate();
    settle();
    EXPECT_EQ(delegate->lastTranscription(), "hello world");
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(state(*delegate), Kind::idle);
}

// A held key's auto-repeats while the recording cannot start: one attempt and one message per press.
TEST_F(AppDelegatePipelineTest, AFailedStartIsTriedOncePerPress) {
    auto delegate = launch();
    hardware.failOn("start", -50);
    clearLines();
    const auto errors = [&] {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(), [](const std::string& line) { return line.starts_with("Error: "); });
    };
    press();
    for (int i = 0; i < 5; ++i) keys->emitGlobal({KeyEvent::Type::keyDown, f5, 0, true});
    EXPECT_EQ(errors(), 1);
    release();
    press();
    EXPECT_EQ(errors(), 2) << "a new press tries again";
    release();
}

TEST_F(AppDelegatePipelineTest, FailedStartReturnsToIdleSilently) {
    auto delegate = launch();
    hardware.failOn("start", -50);
    press();
    EXPECT_FALSE(delegate->isRecording());
    EXPECT_EQ(state(*delegate), Kind::idle);
    EXPECT_FALSE(delegate->currentRecordingURL());
    EXPECT_TRUE(sounds->played.empty());
    EXPECT_EQ(lines().back().rfind("Error: ", 0), 0u);
}

std::vector<std::filesystem::path> failedTakes() {
    std::vector<std::filesystem::path> found;
    for (const Recording& recording : RecordingStore::listRecordings())
        if (recording.url.filename().string().ends_with("-failed.wav")) found.push_back(recording.url);
    return found;
}

// With recordings not kept, the newest take the engine gave no text for stays, owner-only, where
// the menu re-transcribes it; a later take with text removes it, one without text does not, and a
// re-transcription that gives text does.
TEST_F(AppDelegatePipelineTest, TheNewestFailedTakeIsKeptUntilALaterOneGivesText) {
    auto delegate = launch();
    engineError = "The engine failed.";
    dictate();
    settle();
    auto kept = failedTakes();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::filesystem::status(kept[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(transcribedFiles[0])) << "moved, not copied";

    main->advance(5.0);
    hardware.sampleValue = 0.5f;
    dictate();
    settle();
    kept = failedTakes();
    ASSERT_EQ(kept.size(), 1u) << "only the newest failed take";
    std::ifstream in(kept[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const float half = 0.5f;
    EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(&half), sizeof half)), std::string::npos)
        << "the second take replaced the first";

    main->advance(5.0);
    engineError.reset();
    engineText = "the retry";
    delegate->statusBar()->reprocessHandler()(kept[0]);
    settle();
    EXPECT_EQ(transcribedFiles.back(), kept[0]);
    EXPECT_EQ(pasteboard->string(), "the retry");
    EXPECT_TRUE(failedTakes().empty()) << "transcribed again, it has served";

    main->advance(1.5);
    engineError = "The engine failed.";
    dictate();
    settle();
    ASSERT_EQ(failedTakes().size(), 1u);
    main->advance(5.0);
    engineError.reset();
    engineText = "";
    dictate();
    settle();
    EXPECT_EQ(failedTakes().size(), 1u) << "a take without words is no success to replace it";
    engineText = "hello";
    dictate();
    settle();
    EXPECT_TRUE(failedTakes().empty());
}

// A disk that fills up during a take ends it in the error state with the cause; what fitted is
// kept. The next press on the still-full disk says the same, not that the microphone was silent.
TEST_F(AppDelegatePipelineTest, AFullDiskEndsTheTakeWithTheCause) {
    constexpr OSStatus noSpace = 28;
    hardware.diskFullStatus = noSpace;
    auto delegate = launch();
    hardware.failOn("disposeFile", noSpace);
    dictate();
    const std::string cause = "No space left on the disk that holds " +
                              RecordingStore::tempRecordingURL().parent_path().string() +
                              ". Free some space there, then dictate again.";
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(cause));
    EXPECT_FALSE(delegate->isRecording());
    settle();
    EXPECT_TRUE(transcribedFiles.empty());
    EXPECT_EQ(failedTakes().size(), 1u) << "what was recorded is kept";

    main->advance(5.0);
    hardware.failOn("createFile", noSpace);
    press();
    EXPECT_FALSE(delegate->isRecording());
    EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(cause));
    release();
    for (const std::string& line : lines()) EXPECT_EQ(line.find("did not deliver audio"), std::string::npos) << line;
}

TEST_F(AppDelegatePipelineTest, KeptRecordingsArePrunedToTheClampedLimit) {
    config.maxRecordings = 250;
    RecordingStore::ensureDirectory();
    for (int i = 0; i < 101; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "recording-2020-01-01-00%02d%02d-abcdefgh.wav", i / 60, i % 60);
        std::ofstream(RecordingStore::recordingsDir() / name) << "x";
    }
    auto delegate = launch();
    dictate();
    settle();
    ASSERT_EQ(transcribedFiles.size(), 1u);
    EXPECT_EQ(transcribedFiles[0].parent_path(), RecordingStore::recordingsDir());
    EXPECT_TRUE(std::filesystem::exists(transcribedFiles[0])) << "the newest recording is kept";
    EXPECT_EQ(RecordingStore::listRecordings().size(), 100u);
}

TEST_F(AppDelegatePipelineTest, AChangeDuringTranscriptionDoesNotReachThatDictation) {
    auto delegate = launch();
    dictate();
    Config french = config;
    french.language = "fr";
    delegate->applyConfigChange(french);
    settle();
    dictate();
    settle();
    EXPECT_THAT(transcribedWith, ElementsAre("en", "fr"));
}

// A controller released while its dictation waits or runs is neither used nor kept alive by it.
TEST_F(AppDelegatePipelineTest, AReleasedControllerIsLeftAlone) {
    auto delegate = launch();
    dictate();
    std::weak_ptr<AppDelegate> released = delegate;
    delegate.reset();
    settle();
    EXPECT_TRUE(transcribedFiles.empty()) << "a waiting dictation does nothing once the controller is gone";

    delegate = launch();
    dictate();
    released = delegate;
    bool aliveDuringRun = true;
    duringTranscription = [&] {
        delegate.reset();
        aliveDuringRun = !released.expired();
    };
    settle();
    EXPECT_EQ(transcribedFiles.size(), 1u);
    EXPECT_FALSE(aliveDuringRun) << "the running task held the controller";
    EXPECT_EQ(pastes, 0);
}

TEST_F(AppDelegatePipelineTest, ReprocessCopiesOnlyWhenIdle) {
    auto delegate = launch();
    const auto stored = home.path() / "stored.wav";
    press();
    delegate->reprocess(stored);
    EXPECT_EQ(state(*delegate), Kind::recording) << "refused while recording";
    release();
    settle();
    pastes = 0;

    engineText = "again";
    delegate->statusBar()->reprocessHandler()(stored);
    EXPECT_EQ(state(*delegate), Kind::transcribing);
    settle();
    EXPECT_EQ(state(*delegate), Kind::copiedToClipboard);
    EXPECT_EQ(pasteboard->string(), "again");
    EXPECT_EQ(pastes, 0) << "a re-transcription never pastes";
    EXPECT_EQ(delegate->lastTranscription(), "again");

    main->advance(1.5);
    engineError = "broken";
    delegate->reprocess(stored);
    settle();
    EXPECT_TRUE(printed("Reprocess error: broken"));
    EXPECT_EQ(state(*delegate), Kind::idle);
}

// A take spoken with pauses while segmentedTranscription is on: the engine gets parts cut in the
// pauses while the key is held, and the text pasted once is the clean-up of the joined parts,
// which is the clean-up of one pass over the whole recording. Words are bursts whose level
// names them; a part cut inside a word would show that word twice.
TEST_F(AppDelegatePipelineTest, ATakeWithPausesIsTranscribedInPartsAndPastedOnceJoinedAndCleaned) {
    static const std::vector<std::string> words{"", "hello", "parlo", "period", "this", "goes",
                                                "comma", "in", "parts", "period", "and", "ends"};
    constexpr double step = 0.02;  // a word's level is its index times this
    const auto wordsIn = [](const std::filesystem::path& audio) {
        std::vector<std::string> found;
        const auto samples = Pcm16Wav::samplesFrom(audio, 0).value_or(std::vector<std::int16_t>{});
        std::int16_t last = 0;
        for (const std::int16_t sample : samples) {
            const auto index = static_cast<std::size_t>(std::lround(sample / 32767.0 / step));
            if (sample != 0 && sample != last && index < words.size()) found.push_back(words[index]);
            last = sample;
        }
        return found;
    };
    std::vector<std::string> prompts;
    engineAnswer = [&](const Transcriber& transcriber, const std::filesystem::path& audio) {
        {
            std::lock_guard lock(engineMutex);
            prompts.push_back(transcriber.whisperPrompt().value_or(""));
        }
        std::string text;
        for (const std::string& word : wordsIn(audio)) text += (text.empty() ? "" : " ") + word;
        return text;
    };
    std::atomic<int> looks{0};
    detectSpeech = [&](const Transcriber&, const std::filesystem::path& audio) {
        ++looks;
        std::vector<SpeechSpan> speech;
        const auto samples = Pcm16Wav::samplesFrom(audio, 0).value_or(std::vector<std::int16_t>{});
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] == 0) continue;
            const double at = double(i) / Pcm16Wav::sampleRate;
            if (!speech.empty() && at - speech.back().end < 0.1) speech.back().end = double(i + 1) / Pcm16Wav::sampleRate;
            else speech.push_back({at, double(i + 1) / Pcm16Wav::sampleRate});
        }
        return std::optional(speech);
    };
    const auto enginePasses = [&] {
        std::lock_guard lock(engineMutex);
        return transcribedFiles.size();
    };
    hardware.writesGrowingPcm16 = true;
    hardware.microphoneSampleRate = Pcm16Wav::sampleRate;
    config.segmentedTranscription = true;
    config.spokenPunctuation = true;
    config.whisperPrompt = "Notes.";
    config.customDictionary = std::vector<DictionaryEntry>{{"parlo", "Parlo"}};
    auto delegate = launch();

    // Slices of 25 ms: a word is half a second, words of a phrase 0.15 s apart, phrases 0.9 s.
    const auto play = [&](double seconds, std::size_t word) {
        hardware.sampleValue = static_cast<float>(word * step);
        for (int i = 0; i < int(seconds / 0.025 + 0.5); ++i) hardware.deliver(400);
    };
    const auto phrase = [&](std::initializer_list<std::size_t> phraseWords) {
        bool first = true;
        for (const std::size_t word : phraseWords) {
            if (!first) play(0.15, 0);
            play(0.5, word);
            first = false;
        }
        play(0.9, 0);
    };
    const auto waitForPasses = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (enginePasses() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return enginePasses() >= count;
    };

    press();
    play(0.3, 0);
    phrase({1, 2, 3});
    phrase({4, 5, 6});
    play(0.7, 0);  // past the settling time after the pause
    ASSERT_TRUE(waitForPasses(1)) << "a part goes to the engine while the key is held";
    phrase({7, 8, 9});
    phrase({10, 11, 3});
    play(0.7, 0);
    ASSERT_TRUE(waitForPasses(2));
    play(0.5, 1);  // the last word after the last cut
    release();
    settle();

    {
        const auto all = [&] {
            std::vector<std::filesystem::path> files;
            std::lock_guard lock(engineMutex);
            files = transcribedFiles;
            return files;
        }();
        ASSERT_GE(all.size(), 3u) << "two parts while held, the rest after the release";
        std::set<std::filesystem::path> distinct(all.begin(), all.end());
        EXPECT_EQ(distinct.size(), all.size()) << "each part is a file of its own";
    }
    EXPECT_EQ(pastes, 1) << "one paste for the whole take";
    const std::string expected =
        DictationPipeline::postProcess("hello parlo period this goes comma in parts period and ends period hello", config);
    EXPECT_EQ(expected, "hello Parlo. this goes, in parts. and ends. hello");
    EXPECT_EQ(pasteboard->string(), expected);
    EXPECT_EQ(delegate->lastTranscription(), expected);
    ASSERT_GE(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], "Notes.");
    EXPECT_EQ(prompts[1].rfind("Notes. hello parlo period", 0), 0u) << prompts[1];
    EXPECT_GT(looks.load(), 0);
}

}  // namespace
}  // namespace parlo
