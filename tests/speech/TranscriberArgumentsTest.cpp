/*
 * Checks the command line that Transcriber::arguments builds for the speech engine, and the values
 * it derives: the fitted audio window, the prompt joined from user text and dictionary, the
 * prompt's context budget, the threshold's text, and the user-facing error texts. The fixed head
 * is model, file, language, -nt, then -mc with its count. Prompt, punctuation-suppression and
 * voice-activity options follow in the order these tests pin down.
 */
#include "speech/Transcriber.h"
#include "speech/TranscriberError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace parlo {
namespace {

using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Contains;
using Args = std::vector<std::string>;

// Fixed model and audio paths keep the expectations literal; passing std::nullopt for the voice
// model shows what happens when none was found.
Args argumentsOf(const Transcriber& t, std::optional<std::string> vad = "/m/vad.bin") {
    return t.arguments("/m/model.bin", "/tmp/rec.wav", vad);
}

TEST(TranscriberArguments, PlainRunWithVoiceActivity) {
    Transcriber t("base.en", "en", std::nullopt, true, 0.5);
    // No prompt gives -mc 0, and with the switch on and a model path, the three voice-activity
    // options close the list with the threshold last.
    EXPECT_THAT(argumentsOf(t), ElementsAre("-m", "/m/model.bin", "-f", "/tmp/rec.wav", "-l", "en", "-nt", "-mc", "0",
                                            "--vad", "--vad-model", "/m/vad.bin", "--vad-threshold", "0.5"));
}

TEST(TranscriberArguments, EverythingOnInOrder) {
    Transcriber t("small", "de", std::string("Meeting notes"), true, 0.25);
    t.setSpokenPunctuation(true);
    t.setCustomDictionary({{"jason", "JSON"}, {"new york", "NYC"}});
    // The dictionary's replacements, in their given order, follow the user prompt after a space as
    // one Vocabulary sentence.
    const std::string prompt = "Meeting notes Vocabulary: JSON, NYC.";
    EXPECT_THAT(argumentsOf(t),
                ElementsAre("-m", "/m/model.bin", "-f", "/tmp/rec.wav", "-l", "de", "-nt", "-mc",
                            std::to_string(Transcriber::promptMaxContext(prompt)), "--carry-initial-prompt",
                            "--prompt", prompt, "--suppress-regex", "[,\\.\\?!;:\\-\u2014]", "--vad", "--vad-model",
                            "/m/vad.bin", "--vad-threshold", "0.25"));
}

// The fitted window follows the take's length in the recorder's WAV format; the full window
// adds nothing to the command line, and neither does a take the file system cannot size.
TEST(TranscriberArguments, FittedAudioContextFollowsTheTakesLength) {
    // Each row pairs a take length with the expected window: 0 and 3 seconds share the floor of
    // 256, the window grows with length, and from 29.5 seconds on it stays at 1500.
    const struct {
        double seconds;
        int frames;
    } windows[] = {{0.0, 256}, {3.0, 256}, {4.2, 320}, {11.0, 640}, {28.0, 1472}, {29.5, 1500}, {300.0, 1500}};
    for (const auto& w : windows) EXPECT_EQ(Transcriber::fittedAudioContext(w.seconds), w.frames) << w.seconds;

    const test::TempHome home;
    const std::filesystem::path take = home.path() / "take.wav";
    // A 44-byte header plus eleven seconds at 32000 bytes a second, so the length read from the
    // size is 11.0 and the fitted window is 640, matching the table row.
    std::ofstream(take, std::ios::binary) << std::string(44 + 11 * 32000, '\0');
    Transcriber t("base.en", "en", std::nullopt, false, 0.5);
    // Fitting is off by default, so even a sizeable take adds no -ac.
    EXPECT_THAT(t.arguments("/m/model.bin", take, std::nullopt), Not(Contains("-ac")));
    t.setFitAudioContext(true);
    EXPECT_THAT(t.arguments("/m/model.bin", take, std::nullopt),
                ElementsAre("-m", "/m/model.bin", "-f", take.string(), "-l", "en", "-nt", "-mc", "0", "-ac", "640"));
    // A missing file and an empty path both leave -ac out; neither makes the call fail.
    EXPECT_THAT(t.arguments("/m/model.bin", home.path() / "gone.wav", std::nullopt), Not(Contains("-ac")));
    EXPECT_THAT(t.arguments("/m/model.bin", "", std::nullopt), Not(Contains("-ac")));
}

struct PromptCase {
    std::optional<std::string> userPrompt;
    std::vector<DictionaryEntry> dictionary;
    std::optional<std::string> expectedPrompt;  // none: "-mc 0" and no prompt
};

TEST(TranscriberPrompt, JoinsUserPromptAndVocabulary) {
    // Whitespace-only prompts count as absent: alone they give no prompt, and with a dictionary
    // only the Vocabulary sentence remains.
    const std::vector<PromptCase> cases{
        PromptCase{std::nullopt, {}, std::nullopt},
        PromptCase{std::string(" \t\n "), {}, std::nullopt},
        // Kept untrimmed once it has any content.
        PromptCase{std::string("  Hello "), {}, std::string("  Hello ")},
        PromptCase{std::string("  "), {{"a", "Berlin"}}, std::string("Vocabulary: Berlin.")},
        PromptCase{std::nullopt, {{"a", "Berlin"}}, std::string("Vocabulary: Berlin.")},
        PromptCase{std::string("Hi"), {{"a", "Berlin"}}, std::string("Hi Vocabulary: Berlin.")}};
    for (const auto& c : cases) {
        SCOPED_TRACE("prompt: " + c.userPrompt.value_or("<none>"));
        Transcriber t("base.en", "en", c.userPrompt, false, 0.5);
        t.setCustomDictionary(c.dictionary);
        const Args args = argumentsOf(t);
        // The first seven arguments never change in these cases; from index 7 on come -mc and
        // whatever the prompt adds.
        const Args head(args.begin(), args.begin() + 7);
        const Args tail(args.begin() + 7, args.end());
        EXPECT_THAT(head, ElementsAre("-m", "/m/model.bin", "-f", "/tmp/rec.wav", "-l", "en", "-nt"));
        if (c.expectedPrompt) {
            EXPECT_THAT(tail, ElementsAre("-mc", std::to_string(Transcriber::promptMaxContext(*c.expectedPrompt)),
                                          "--carry-initial-prompt", "--prompt", *c.expectedPrompt));
        } else {
            EXPECT_THAT(tail, ElementsAre("-mc", "0"));
        }
    }
}

TEST(TranscriberArguments, UntrimmedPromptCountsItsOwnBytes) {
    Transcriber t("base.en", "en", std::string("  Hello "), false, 0.5);
    const Args args = argumentsOf(t);
    ASSERT_GT(args.size(), 8u);
    EXPECT_EQ(args[7], "-mc");
    // The eight bytes of '  Hello ' give ceil(8 / 2) + 2 = 6, so the count uses the prompt as
    // passed, spaces included.
    EXPECT_EQ(args[8], "6");
}

TEST(TranscriberArguments, VoiceActivityNeedsBothSwitchAndModel) {
    Transcriber on("base.en", "en", std::nullopt, true, 0.5);
    Transcriber off("base.en", "en", std::nullopt, false, 0.5);
    // The switch on without a model drops --vad, and so does a model with the switch off; spoken
    // punctuation was never set, so no suppression pattern appears either.
    EXPECT_THAT(argumentsOf(on, std::nullopt), Not(Contains("--vad")));
    EXPECT_THAT(argumentsOf(off), Not(Contains("--vad")));
    EXPECT_THAT(argumentsOf(off), Not(Contains("--suppress-regex")));
}

TEST(TranscriberArguments, ThresholdIsShortestRoundTripWithFraction) {
    // Whole values keep a trailing .0, 0.1 + 0.2 shows all seventeen digits needed to round-trip,
    // and 1e-5 is written in plain decimal without an exponent.
    const std::vector<std::pair<double, std::string>> cases{
        {0.5, "0.5"}, {1.0, "1.0"}, {0.0, "0.0"}, {0.35, "0.35"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "0.00001"}};
    for (const auto& [value, text] : cases) {
        Transcriber t("base.en", "en", std::nullopt, true, value);
        // The threshold is the last argument whenever voice activity is on.
        EXPECT_EQ(argumentsOf(t).back(), text) << value;
    }
}

TEST(PromptMaxContext, OneTokenPerTwoBytesRoundedUpPlusTwoCappedAt224) {
    // Worked: ten bytes give 5 + 2 = 7, 442 bytes give 221 + 2 = 223, 443 give 222 + 2 = 224, and
    // 500 would give 252 but stop at the cap of 224.
    const std::vector<std::pair<std::string, int>> cases{
        {"", 2},
        {"a", 3},
        {"0123456789", 7},
        {"\u00E9", 3},  // two bytes in UTF-8
        {std::string(442, 'x'), 223},
        {std::string(443, 'x'), 224},
        {std::string(500, 'x'), 224}};
    for (const auto& [prompt, expected] : cases)
        EXPECT_EQ(Transcriber::promptMaxContext(prompt), expected) << prompt.size() << " bytes";
}

// Each factory's what() text is exactly what the user sees, so any change of wording breaks these
// comparisons; modelNotFound also keeps the model name.
TEST(TranscriberError, DescriptionsAreTheUserFacingTexts) {
    EXPECT_STREQ(TranscriberError::modelNotFound("base.en").what(),
                 "The speech model 'base.en' is not on this computer yet. Pick it again in the Parlo menu to download it.");
    EXPECT_EQ(TranscriberError::modelNotFound("base.en").modelName(), "base.en");
    EXPECT_STREQ(TranscriberError::whisperNotFound().what(),
                 "The speech engine is missing from Parlo. Reinstall Parlo to fix this.");
    EXPECT_STREQ(TranscriberError::vadModelNotFound().what(),
                 "Voice activity model not found. Restart Parlo to download it.");
    EXPECT_STREQ(TranscriberError::transcriptionFailed().what(), "Transcription failed");
    EXPECT_EQ(TranscriberError::transcriptionFailed().kind(), TranscriberError::Kind::transcriptionFailed);
}

}  // namespace
}  // namespace parlo
