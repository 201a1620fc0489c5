#include "speech/TextPostProcessor.h"
#include "speech/Transcriber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace parlo {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(MarkerStripping, RemovesOnlyKnownMarkersAndFlattensWhiteSpace) {
    const std::vector<Case> cases{
        Case{"[BLANK_AUDIO]", ""},
        Case{"", ""},
        Case{"  [ Music ]  Hello   there (laughter) ", "Hello there"},
        Case{"a [Music] b (MUSIC) c [inaudible] d", "a b c d"},
        // Only exact members of the set go; case and extra words keep a bracket.
        Case{"[MUSIC PLAYING] hi", "[MUSIC PLAYING] hi"},
        Case{"(speaking in foreign language)", "(speaking in foreign language)"},
        Case{"[Blank_Audio] x", "[Blank_Audio] x"},
        // The bracket kinds need not agree.
        Case{"[music)", ""},
        // The match starts at the outer bracket, so its group is "[BLANK_AUDIO", not a marker.
        Case{"[[BLANK_AUDIO]]", "[[BLANK_AUDIO]]"},
        Case{"Line one\nLine two", "Line one Line two"},
        Case{"a\u00A0\u2003\tb\r\n", "a b"},
        // Characters outside the basic plane take two positions in the matcher's units; removal
        // must still cut exactly the markers.
        Case{"\U0001F600 [BLANK_AUDIO] \U0001F600 (noise) end", "\U0001F600 \U0001F600 end"}};
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Transcriber::stripWhisperMarkers(input), expected) << "input: \"" << input << '"';
}

TEST(SpokenPunctuation, ReplacesWordsThenRepairsSpacing) {
    const std::vector<Case> cases{
        Case{"Hello comma how are you question mark", "Hello, how are you?"},
        Case{"PERIOD", "."},
        Case{"stop full stop", "stop."},
        Case{"wait karma what", "wait, what"},
        Case{"cma crma cama carma kma krma kama Karma", ",,,,,,,,"},
        Case{"karmas and comma", "karmas and,"},
        Case{"wow exclamation mark really exclamation point", "wow! really!"},
        // "colon" inside "semicolon" has no word boundary, so the semicolon rows still see it.
        Case{"a semicolon b semi colon c colon d", "a; b; c: d"},
        Case{"wait ellipsis", "wait..."},
        // The dash brings its own space and the spaces around the word stay.
        Case{"a dash b", "a  \u2014 b"},
        Case{"well hyphen known", "well - known"},
        Case{"open quote hi close quote", "\" hi \""},
        Case{"open paren x close paren", "( x )"},
        Case{"first new paragraph second", "first \n\n second"},
        Case{"a newline b new line c", "a \n b \n c"},
        // The line feed before the full stop counts as white space.
        Case{"end new line period", "end."},
        Case{"3.5 and e.g.", "3. 5 and e. g."},
        Case{"Hello.World", "Hello. World"},
        Case{"\u00C7a va question mark", "\u00C7a va?"},
        Case{"nothing to do here", "nothing to do here"}};
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextPostProcessor::process(input), expected) << "input: \"" << input << '"';
        EXPECT_EQ(TextPostProcessor::processWithRegularExpressions(input), expected) << "input: \"" << input << '"';
    }
}

// The ASCII scan must agree with the regular expressions on any ASCII text, including the corners
// of word boundaries (digits, underscores, words glued to marks) and every kind of white space.
TEST(SpokenPunctuation, AsciiScanAgreesWithRegularExpressions) {
    const std::vector<std::string> pieces{
        "period", "PERIOD", "Period", "periods", "xperiod", "period_", "period1", "1period", "full stop", "full  stop",
        "Full Stop", "cma", "crma", "CaMa", "carma", "kma", "krma", "kama", "karma", "karmas", "ma", "comma",
        "commas", "question mark", "exclamation mark", "exclamation point", "semi colon", "semi  colon", "colon",
        "semicolon", "ellipsis", "dash", "dashboard", "hyphen", "open quote", "close quote", "open paren",
        "close paren", "new line", "new  line", "newline", "new paragraph", "new", "line", "hello", "3.5", "e.g.",
        "_", "a", "Z9", ".", ",", "?", "!", ":", ";", "-", "\"", "(", ")", "'", "..."};
    const std::vector<std::string> gaps{" ", " ", " ", "", "  ", "\t", "\n", "\r\n", "\v", "\f", "\x1f"};
    std::uint32_t state = 2024;
    auto random = [&state](std::size_t bound) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::size_t>(state >> 8) % bound;
    };
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        const std::size_t count = 1 + random(12);
        for (std::size_t k = 0; k < count; ++k) {
            if (random(4) == 0) text += gaps[random(gaps.size())];
            text += pieces[random(pieces.size())];
            text += gaps[random(gaps.size())];
        }
        ASSERT_EQ(TextPostProcessor::processAscii(text), TextPostProcessor::processWithRegularExpressions(text))
            << "input: \"" << text << '"';
    }
}

}  // namespace
}  // namespace parlo
