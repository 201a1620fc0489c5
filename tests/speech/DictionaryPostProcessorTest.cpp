/*
 * Tests three static entry points of DictionaryPostProcessor through tables of cases. buildPrompt
 * turns a dictionary's target spellings into one vocabulary line. process rewrites recognised text
 * by matching dictionary phrases case-insensitively over whitespace-separated words.
 * stripPunctuation splits trailing marks off a single word. Each table pairs an input with the
 * exact expected string, so together they fix the ordering, Unicode and spacing rules.
 */
#include "speech/DictionaryPostProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parlo {
namespace {

using Dictionary = std::vector<DictionaryEntry>;

struct PromptCase {
    Dictionary dictionary;
    std::string expected;
};

// Targets are ordered by code point, not alphabetically: "Zed" (U+005A) comes before "apple"
// (U+0061), and "zebra" before "éclair" (U+00E9). Repeated targets such as the two "Berlin"
// entries are listed once. An empty dictionary gives an empty string, while an entry with an empty
// target still yields the label and the full stop.
TEST(DictionaryPrompt, ListsDistinctTargetsInScalarOrder) {
    const std::vector<PromptCase> cases{
        PromptCase{{}, ""},
        PromptCase{{{"x", "Berlin"}, {"y", "bakery"}, {"z", "Berlin"}}, "Vocabulary: Berlin, bakery."},
        PromptCase{{{"a", "apple"}, {"z", "Zed"}}, "Vocabulary: Zed, apple."},
        PromptCase{{{"a", "\u00E9clair"}, {"b", "zebra"}}, "Vocabulary: zebra, \u00E9clair."},
        // Canonically equivalent spellings are one word; the first spelling is kept.
        PromptCase{{{"a", "caf\u00E9"}, {"b", "cafe\u0301"}}, "Vocabulary: caf\u00E9."},
        PromptCase{{{"", ""}}, "Vocabulary: ."}};
    for (const auto& [dictionary, expected] : cases)
        EXPECT_EQ(DictionaryPostProcessor::buildPrompt(dictionary), expected);
}

struct ReplaceCase {
    std::string name;
    Dictionary dictionary;
    std::string input;
    std::string expected;
};

// The longest phrase is tried first at each word, and an equal-length tie keeps dictionary order.
// Matching goes after lowercasing and canonical composition, and marks at the end of the last
// matched word survive. Replaced text is never matched again. For example, "new york city hall
// new" with "new" and "new york city" becomes "NYC hall NEW": the three-word phrase wins at the
// start, and the walk resumes at "hall".
TEST(DictionaryReplacement, ReplacesHeardWordsWithTheUsersSpelling) {
    const Dictionary iceCream{{"ice cream", "ice-cream"}, {"ice", "ICE"}};
    const Dictionary json{{"jason", "JSON"}};
    const Dictionary newYork{{"new york", "NYC"}};
    const std::vector<ReplaceCase> cases{
        ReplaceCase{"EmptyDictionary", {}, "leave me", "leave me"},
        ReplaceCase{"EmptyText", json, "", ""},
        ReplaceCase{"OnlyWhiteSpace", json, " \t\n ", " \t\n "},
        ReplaceCase{"LongerPhraseFirst", iceCream, "Ice Cream now", "ice-cream now"},
        ReplaceCase{"ShorterWhenLongerFails", iceCream, "ice is cold", "ICE is cold"},
        ReplaceCase{"TrailingPunctuationKept", json, "Parse the Jason.", "Parse the JSON."},
        ReplaceCase{"SeveralMarksKept", json, "jason?!", "JSON?!"},
        ReplaceCase{"ApostropheIsNotTrailing", json, "Jason's file", "Jason's file"},
        ReplaceCase{"FromIsMatchedCaseInsensitively", Dictionary{{"JaSon", "JSON"}}, "jason", "JSON"},
        ReplaceCase{"TabBetweenWords", newYork, "new\tyork", "NYC"},
        ReplaceCase{"InnerSpacingDropped", newYork, "a new   york b", "a NYC b"},
        ReplaceCase{"OuterSpacingKept", newYork, "  in new york.  ", "  in NYC.  "},
        ReplaceCase{"PunctuationAfterInnerWordBlocks", newYork, "new, york", "new, york"},
        ReplaceCase{"TooFewTokensLeft", newYork, "I like new", "I like new"},
        ReplaceCase{"FromEndingInPunctuationNeverMatches", Dictionary{{"ok.", "OK"}}, "ok.", "ok."},
        ReplaceCase{"BlankFromIsIgnored", Dictionary{{"", "X"}, {" ", "Y"}, {"\t\u00A0", "Z"}, {"go", "GO"}},
                    "wait ... ... go", "wait ... ... GO"},
        ReplaceCase{"NoChaining", Dictionary{{"a", "b"}, {"b", "c"}}, "a b", "b c"},
        ReplaceCase{"SameLengthKeepsDictionaryOrder", Dictionary{{"red car", "X"}, {"Red Car", "Y"}}, "red car",
                    "X"},
        ReplaceCase{"WalkContinuesAfterMatch", Dictionary{{"new", "NEW"}, {"new york city", "NYC"}},
                    "new york city hall new", "NYC hall NEW"},
        ReplaceCase{"UnicodeLowercase", Dictionary{{"\u00E9cole", "School"}}, "\u00C9COLE today",
                    "School today"},
        ReplaceCase{"CanonicalEquivalence", Dictionary{{"caf\u00E9", "coffee"}}, "CAFE\u0301, please",
                    "coffee, please"},
        ReplaceCase{"NonAsciiWhiteSpaceSeparates", newYork, "new\u00A0york", "NYC"}};
    for (const auto& c : cases) EXPECT_EQ(DictionaryPostProcessor::process(c.input, c.dictionary), c.expected) << c.name;
}

// Only a run of marks at the very end is taken, and as one suffix: "word?!" gives "?!". A leading
// "(" or an inner "." stays with the word. A string made only of marks leaves an empty word, and
// the two-byte letters before ";" are not split.
TEST(DictionaryStripPunctuation, TakesOnlyTrailingMarksInOrder) {
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(DictionaryPostProcessor::stripPunctuation("word?!"), Pair("word", "?!"));
    EXPECT_EQ(DictionaryPostProcessor::stripPunctuation("(word"), Pair("(word", ""));
    EXPECT_EQ(DictionaryPostProcessor::stripPunctuation("wo.rd"), Pair("wo.rd", ""));
    EXPECT_EQ(DictionaryPostProcessor::stripPunctuation("..."), Pair("", "..."));
    EXPECT_EQ(DictionaryPostProcessor::stripPunctuation("\u00E9t\u00E9;"), Pair("\u00E9t\u00E9", ";"));
}

}  // namespace
}  // namespace parlo
