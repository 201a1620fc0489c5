/*
 * Checks where PauseCut::find may split a take of the given length. It works from the speech spans
 * a voice-activity model found and from rules for the shortest part, the shortest pause and the
 * settling time. Each case expects either no cut or one exact time.
 */
#include "speech/PauseCut.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace parlo {
namespace {

struct CutCase {
    const char* name;
    std::vector<SpeechSpan> speech;
    double seconds;
    std::optional<double> cut;
};

TEST(PauseCutTest, CutsOnlyInTheMiddleOfALongEnoughSettledPauseAfterAPartsLength) {
    const PauseCut::Rules rules{.minimumPartSeconds = 3.0, .minimumPauseSeconds = 0.4, .settleSeconds = 0.6};
    // A pause from 3.5 to 4.1 is cut at its middle, 3.8, and with two pauses the later one wins
    // (5.3). Trailing silence counts only up to the settling time before the end: 4.0 to 7.4 gives
    // 5.7. Speech resuming at 7.6 caps the pause at 7.4 too, so the cut stays at 5.7. Silence
    // ending a word at 7.2 leaves 0.2 s, too short a pause.
    const std::vector<CutCase> cases{
        {"no speech yet", {}, 8.0, std::nullopt},
        {"speech throughout", {{0.2, 7.9}}, 8.0, std::nullopt},
        {"a pause too short", {{0.2, 3.5}, {3.8, 7.9}}, 8.0, std::nullopt},
        {"a pause before a part's length", {{0.2, 1.5}, {2.5, 7.9}}, 8.0, std::nullopt},
        {"one pause", {{0.2, 3.5}, {4.1, 7.9}}, 8.0, 3.8},
        {"the latest of two pauses", {{0.2, 3.5}, {4.1, 5.0}, {5.6, 7.9}}, 8.0, 5.3},
        {"silence after the last word, settled", {{0.2, 4.0}}, 8.0, 5.7},
        {"silence after the last word, not yet settled", {{0.2, 7.2}}, 8.0, std::nullopt},
        {"speech that starts again inside the settling time", {{0.2, 4.0}, {7.6, 8.0}}, 8.0, 5.7},
    };
    for (const CutCase& c : cases) {
        const auto cut = PauseCut::find(c.speech, c.seconds, rules);
        ASSERT_EQ(cut.has_value(), c.cut.has_value()) << c.name;
        if (!cut) continue;
        EXPECT_NEAR(*cut, *c.cut, 1e-9) << c.name;
        // Wherever it cuts, no word is split.
        for (const SpeechSpan& span : c.speech) EXPECT_FALSE(*cut > span.start && *cut < span.end) << c.name;
    }
}

}  // namespace
}  // namespace parlo
