/*
 * Runs a table of takes through the phantom-phrase filter. The harness's detectSpeech returns each
 * row's spans and the engine returns the row's text. The test checks whether the engine ran,
 * whether the voice-activity model was asked, and whether the text was pasted. Otherwise it checks
 * that the take was kept as a -failed.wav recording with an error naming why. SetUp installs the
 * phrase list from the source tree under a temporary <prefix>/share/parlo and points
 * BundledResources at <prefix>/bin; TearDown restores the previous bundle location.
 */
#include "ControllerHarness.h"

#include "audio/RecordingStore.h"
#include "identity/BundledResources.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using Kind = StatusBarState::Kind;
using Spans = std::optional<std::vector<SpeechSpan>>;

// Starts with a space because it is appended to each row's no-paste message.
constexpr const char* kept = " The recording is kept under Recent Recordings.";
constexpr const char* noSpeech = "Nothing was heard, so nothing was pasted.";

// A take's way through the filter: what the voice-activity model heard (none: no answer, so the
// fake microphone's steady level decides), what the engine answered, and what came of it.
struct FilterCase {
    const char* name;
    bool filterOn;
    Spans heard;
    const char* engineText;
    // Dictionary entries; an entry matching the phantom phrase keeps the text from being dropped.
    std::vector<DictionaryEntry> customWords;
    // Whether the engine's transcribe was called for the take.
    bool engineRuns;
    const char* pasted;  // null: nothing pasted, the status says `shown`
    std::string shown;
};

class PhantomFilterTable : public test::ControllerHarness, public testing::WithParamInterface<FilterCase> {
protected:
    void SetUp() override {
        // The list as installed beside a program in <prefix>/bin.
        previousBundle = BundledResources::bundleURL();
        std::filesystem::create_directories(home.path() / "usr" / "bin");
        std::filesystem::create_directories(home.path() / "usr" / "share" / "parlo");
        std::filesystem::copy_file(std::filesystem::path(PARLO_SOURCE_DIR) / "data" / "phantom-phrases.txt",
                                   home.path() / "usr" / "share" / "parlo" / "phantom-phrases.txt");
        BundledResources::setBundleURL(home.path() / "usr" / "bin");
    }
    void TearDown() override { BundledResources::setBundleURL(previousBundle); }

    std::filesystem::path previousBundle;
    int asked = 0;
};

TEST_P(PhantomFilterTable, OnlyTextFromATakeWithSpeechIsPasted) {
    const FilterCase& row = GetParam();
    config.phantomFilter = row.filterOn;
    config.customDictionary = row.customWords;
    engineText = row.engineText;
    // Captures the row's spans by value; asked counts how often the voice-activity model is
    // consulted.
    detectSpeech = [this, heard = row.heard](const Transcriber&, const std::filesystem::path&) {
        ++asked;
        return heard;
    };
    auto delegate = launch();
    // Written as if by another program before dictating, so an unchanged changeCount afterwards
    // shows that Parlo wrote nothing.
    PasteboardItem own;
    own.setData("the user's own", "text/plain");
    pasteboard->simulateExternalWrite({own});
    const std::int64_t clipboardBefore = pasteboard->changeCount();
    dictate();
    settle();

    EXPECT_EQ(transcribedFiles.size(), row.engineRuns ? 1u : 0u);
    // The model is asked only when the filter is on, once per take.
    EXPECT_EQ(asked, row.filterOn ? 1 : 0) << "the fake microphone's level never shows clear speech";
    if (row.pasted) {
        EXPECT_EQ(pastes, 1);
        EXPECT_EQ(delegate->lastTranscription(), row.pasted);
        EXPECT_EQ(state(*delegate), Kind::idle);
    } else {
        EXPECT_EQ(pastes, 0);
        EXPECT_EQ(pasteboard->changeCount(), clipboardBefore) << "the clipboard is not touched";
        EXPECT_FALSE(delegate->lastTranscription());
        EXPECT_EQ(delegate->statusBar()->state(), StatusBarState::error(row.shown + kept));
        EXPECT_TRUE(printed("Error: " + row.shown + kept));
        bool keptTake = false;
        // Any recording whose file name ends in -failed.wav counts as the kept take.
        for (const Recording& recording : RecordingStore::listRecordings())
            keptTake = keptTake || recording.url.filename().string().ends_with("-failed.wav");
        EXPECT_TRUE(keptTake) << "the take stays where the menu can transcribe it again";
    }
}

const std::string dropped = "\u201CThank you.\u201D was not pasted: the take held hardly any speech, and the speech "
                            "engine makes up that phrase from silence.";
// littleSpeech spans total 0.3 + 0.2 = 0.5 s; clearSpeech spans total 1.3 + 1.3 = 2.6 s.
const std::vector<SpeechSpan> littleSpeech{{0.2, 0.5}, {0.6, 0.8}};
const std::vector<SpeechSpan> clearSpeech{{0.1, 1.4}, {1.6, 2.9}};

// Empty spans, or no answer at all, stop before the engine with the no-speech message. Little
// speech with a phantom phrase is dropped after the engine runs. Real words, a matching custom
// word or clear speech are pasted. With the filter off, the engine runs even on empty spans.
INSTANTIATE_TEST_SUITE_P(
    Takes, PhantomFilterTable,
    testing::Values(
        FilterCase{"NoSpeechNeverReachesTheEngine", true, std::vector<SpeechSpan>{}, "Thank you.", {}, false, nullptr,
                   noSpeech},
        FilterCase{"NoAnswerLeavesItToTheSteadyLevel", true, std::nullopt, "Thank you.", {}, false, nullptr, noSpeech},
        FilterCase{"LittleSpeechAndAPhantomPhraseIsDropped", true, littleSpeech, "Thank you.", {}, true, nullptr,
                   dropped},
        FilterCase{"LittleSpeechAndRealWordsArePasted", true, littleSpeech, "Send it.", {}, true, "Send it.", ""},
        FilterCase{"ACustomWordWins", true, littleSpeech, "Thank you.", {{"thank you", "Thank you"}}, true,
                   "Thank you.", ""},
        FilterCase{"ClearSpeechIsNeverDropped", true, clearSpeech, "Thank you.", {}, true, "Thank you.", ""},
        FilterCase{"OffTheEngineHearsEverything", false, std::vector<SpeechSpan>{}, "Thank you.", {}, true,
                   "Thank you.", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace parlo
