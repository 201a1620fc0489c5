/*
 * Tests PhantomPhrases, which recognises transcripts that are only a listed stock phrase rather
 * than real dictation. fold turns text into a comparison key: lowercase, composed, punctuation
 * turned into spaces, spacing collapsed. isPhantom compares the folded text with the folded list,
 * and the user's dictionary can overrule it. installed() loads the list from a data file found
 * relative to the bundle path.
 */
#include "speech/PhantomPhrases.h"

#include "identity/BundledResources.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parlo {
namespace {

// Punctuation inside a word becomes a space ("Don't" gives "don t"), text made only of marks folds
// to empty, and scripts without case pass unchanged.
TEST(PhantomPhrases, FoldingIgnoresCasePunctuationAndSpacing) {
    for (const auto& [text, folded] : std::vector<std::pair<std::string, std::string>>{
             {"Thank you.", "thank you"},
             {"  THANK   you!!  ", "thank you"},
             {"Thanks for watching!", "thanks for watching"},
             {"Don't", "don t"},
             {".", ""},
             {"\u2026 \u266A", ""},
             {"Merci d'avoir regard\u00E9", "merci d avoir regard\u00E9"},
             {"\u00C9T\u00C9", "\u00E9t\u00E9"},
             {"E\u0301t\u00E9", "\u00E9t\u00E9"},  // a decomposed accent folds as the composed one
             {"\u8C22\u8C22\u89C2\u770B", "\u8C22\u8C22\u89C2\u770B"},
         })
        EXPECT_EQ(PhantomPhrases::fold(text), folded) << text;
}

// The list is read line by line: the "#" line and blank lines are skipped, so "a comment" is not a
// phantom.
TEST(PhantomPhrases, OnlyAWholeListedTextIsAPhantomAndTheUsersWordsWin) {
    const PhantomPhrases phrases(
        "# a comment\n\n.\nyou\nThank you.\nThanks for watching!\nSubtitles by \u2026\nCaptions by...\n\u2026\n");
    const std::vector<DictionaryEntry> none;
    struct Case {
        std::string text;
        std::vector<DictionaryEntry> customWords;
        bool phantom;
    };
    // A listed line that ends in an ellipsis matches as a prefix on word boundaries: "Subtitles by
    // someone" and "Subtitles by" match, but "Subtitles bystander" does not. Text that folds to
    // empty matches the listed ".", unless it was empty or blank to begin with. A custom entry
    // sharing words with the text ("thank you", or "you") keeps the text; an unrelated or empty
    // entry does not.
    const std::vector<Case> cases{
        {"Thank you.", none, true},
        {" thank you ", none, true},
        {"THANK YOU!", none, true},
        {"you", none, true},
        {"You.", none, true},
        {".", none, true},
        {"...", none, true},
        {"\u266A", none, true},
        {"Thanks for watching!", none, true},
        {"Subtitles by someone somewhere", none, true},
        {"Subtitles by", none, true},
        {"Captions by the team.", none, true},
        {"", none, false},
        {"   ", none, false},
        {"Thank you, Anna.", none, false},
        {"Thank you for the report.", none, false},
        {"Subtitles", none, false},
        {"Subtitles bystander", none, false},
        {"a comment", none, false},
        {"Send it.", none, false},
        {"Thank you.", {{"thank you", "Thank you!"}}, false},
        {"Thank you.", {{"ewe", "you"}}, false},
        {"you", {{"you", "you"}}, false},
        {"Thank you.", {{"thanks", "Thanks"}}, true},
        {"Thank you.", {{"", ""}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phrases.isPhantom(c.text, c.customWords), c.phantom)
            << "\"" << c.text << "\" with " << c.customWords.size() << " custom words";
    // A default-constructed PhantomPhrases has no list, so no text is treated as a phantom.
    EXPECT_FALSE(PhantomPhrases().isPhantom("Thank you.", none)) << "without a list nothing is dropped";
}

// Points the bundle path at a temporary usr/bin, so the data file is looked up in the sibling
// usr/share/parlo. The previous path is restored at the end.
TEST(PhantomPhrases, TheListComesFromTheInstalledDataFile) {
    test::TempHome home;
    const auto previous = BundledResources::bundleURL();
    const std::filesystem::path bin = home.path() / "usr" / "bin";
    std::filesystem::create_directories(bin);
    BundledResources::setBundleURL(bin);
    EXPECT_TRUE(PhantomPhrases::installed().empty()) << "no file: nothing is a phantom";

    const std::filesystem::path installed = home.path() / "usr" / "share" / "parlo" / "phantom-phrases.txt";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(std::filesystem::path(PARLO_SOURCE_DIR) / "data" / "phantom-phrases.txt", installed);
    const PhantomPhrases phrases = PhantomPhrases::installed();
    for (const char* phantom : {"Thank you.", "Thanks for watching!", "you", ".", "Subtitles by the community",
                                "Danke f\u00FCrs Zuschauen!", "\u3054\u8996\u8074\u3042\u308A\u304C\u3068\u3046\u3054\u3056\u3044\u307E\u3057\u305F"})
        EXPECT_TRUE(phrases.isPhantom(phantom, {})) << phantom;
    for (const char* words : {"Okay.", "Thank you for the quick reply.", "Please send it."})
        EXPECT_FALSE(phrases.isPhantom(words, {})) << words;

    // A single byte that is not valid UTF-8 makes the whole file unread, valid "Thank you" line
    // included.
    std::ofstream(installed, std::ios::trunc) << "Thank you\n\xFF\n";
    EXPECT_TRUE(PhantomPhrases::installed().empty()) << "a file that is not UTF-8 is not read";
    BundledResources::setBundleURL(previous);
}

}  // namespace
}  // namespace parlo
