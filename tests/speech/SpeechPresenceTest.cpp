/*
 * Tests SpeechPresence, which judges how much speech a take holds. energySeconds estimates speech
 * time from the samples against the take's own noise floor. levelOf maps those seconds to none,
 * little or clear. measure reads a WAV file, takes the energy result first, and asks a
 * voice-activity callback only when energy does not already show clear speech. The fixture writes
 * each take into a temporary home and counts the callback's calls.
 */
#include "speech/SpeechPresence.h"

#include "support/TakeSounds.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace parlo {
namespace {

using Level = SpeechPresence::Level;
using test::TakeSounds;

// Builds a pure 440 Hz sine of the given length and amplitude at TakeSounds::rate. Its constant
// loudness shows that steady sound is not counted as speech.
std::vector<std::int16_t> tone(double seconds, double amplitude) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * TakeSounds::rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * 440 * double(i) / TakeSounds::rate));
    return out;
}

// Loudness alone is not speech: a steady tone near full scale and a quiet room both score none.
// Brief events such as a breath or a tap score little, even in digital silence. Input shorter than
// one frame scores nothing.
TEST(SpeechPresence, EnergyHearsSpeechAboveTheTakesOwnFloorOnly) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        Level level;
    };
    const std::vector<Case> cases{
        {"nothing recorded", {}, Level::none},
        {"shorter than one frame", TakeSounds::silence(0.01), Level::none},
        {"digital silence", TakeSounds::silence(3), Level::none},
        {"a quiet room", TakeSounds::roomNoise(3), Level::none},
        {"a loud steady tone", tone(3, 20000), Level::none},
        {"a breath in the room", TakeSounds::breath(3, 1), Level::little},
        {"a tap in the room", TakeSounds::tap(3, 1), Level::little},
        {"a tap in digital silence", TakeSounds::after(TakeSounds::silence(1), TakeSounds::tap(0.2, 0)), Level::little},
        {"a 3 s sentence", TakeSounds::sentence(3), Level::clear},
        {"a sentence after a second of room", TakeSounds::after(TakeSounds::roomNoise(1), TakeSounds::sentence(3)),
         Level::clear},
        {"the whole 11 s recording", TakeSounds::sentence(11), Level::clear},
    };
    for (const auto& c : cases) {
        const double seconds = SpeechPresence::energySeconds(c.samples);
        EXPECT_EQ(SpeechPresence::levelOf(seconds), c.level) << c.name << ": " << seconds << " s";
    }
}

// The boundary for little lies between 0.04 and 0.06 s, and clear begins at exactly 1.0 s,
// inclusive.
TEST(SpeechPresence, LevelsAreCutAtTheirThresholds) {
    for (const auto& [seconds, level] : std::vector<std::pair<double, Level>>{
             {0, Level::none}, {0.04, Level::none}, {0.06, Level::little}, {0.99, Level::little}, {1.0, Level::clear}})
        EXPECT_EQ(SpeechPresence::levelOf(seconds), level) << seconds;
}

class SpeechPresenceMeasure : public testing::Test {
protected:
    std::filesystem::path take(const std::vector<std::int16_t>& samples) {
        const auto file = home.path() / "take.wav";
        EXPECT_TRUE(TakeSounds::write(file, samples));
        return file;
    }
    // Returns a voice model that always gives the same answer, where nullopt stands for a model
    // that gave no result, and counts each call in asked.
    SpeechPresence::DetectSpeech voiceModel(std::optional<std::vector<SpeechSpan>> answer) {
        return [this, answer](const std::filesystem::path&) {
            ++asked;
            return answer;
        };
    }

    test::TempHome home;
    int asked = 0;
};

TEST_F(SpeechPresenceMeasure, TheVoiceModelOnlyEverAddsSpeech) {
    // The model ignores a word as short as a breath: the energy's little speech stands.
    auto heard = SpeechPresence::measure(take(TakeSounds::breath(3, 1)), voiceModel(std::vector<SpeechSpan>{}));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->level, Level::little);
    EXPECT_FALSE(heard->byVoiceModel);

    // The model's spans of 0.4 s and 0.2 s add up to 0.6 s. That is more than the energy found in
    // room noise, so the result is the model's and reads as little.
    heard = SpeechPresence::measure(take(TakeSounds::roomNoise(3)), voiceModel(std::vector<SpeechSpan>{{0.5, 0.9}, {1.2, 1.4}}));
    ASSERT_TRUE(heard);
    EXPECT_NEAR(heard->seconds, 0.6, 1e-9);
    EXPECT_EQ(heard->level, Level::little);
    EXPECT_TRUE(heard->byVoiceModel);

    // A 2 s span lifts a tap, which energy rates little, to clear. All three measurements asked
    // the model, since none was clear by energy.
    heard = SpeechPresence::measure(take(TakeSounds::tap(3, 1)), voiceModel(std::vector<SpeechSpan>{{0.2, 2.2}}));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->level, Level::clear) << "speech the noise hid from the energy";
    EXPECT_EQ(asked, 3);
}

TEST_F(SpeechPresenceMeasure, ClearSpeechByEnergyIsNotAskedAboutAndNoAnswerLeavesTheEnergy) {
    auto heard = SpeechPresence::measure(take(TakeSounds::sentence(3)), voiceModel(std::vector<SpeechSpan>{}));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->level, Level::clear);
    EXPECT_FALSE(heard->byVoiceModel);
    EXPECT_EQ(asked, 0) << "the voice model costs time at every dictation and would change nothing";

    // With no answer from the model, the energy result of none stands, marked as not coming from
    // the model.
    heard = SpeechPresence::measure(take(TakeSounds::silence(2)), voiceModel(std::nullopt));
    ASSERT_TRUE(heard);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(heard->byVoiceModel);
    EXPECT_EQ(heard->level, Level::none);

    // A file that cannot be read gives no result at all, rather than a level of none.
    EXPECT_FALSE(SpeechPresence::measure(home.path() / "missing.wav", voiceModel(std::vector<SpeechSpan>{})))
        << "a take that cannot be read is not judged";
}

}  // namespace
}  // namespace parlo
