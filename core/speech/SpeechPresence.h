#pragma once

#include "speech/SpeechSpan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace parlo {

// How much speech a finished take holds: the engine answers silence, breath or a tap with phrases
// from its training data, so a take without speech is not worth asking it about, and the text of
// one with little speech deserves a second look. Stateless; never on the main thread or the audio
// callback (it reads the whole take and may ask the voice-activity model).
class SpeechPresence {
public:
    enum class Level { none, little, clear };
    struct Measure {
        double seconds = 0;
        bool byVoiceModel = false;
        Level level = Level::none;
    };
    // Where the voice-activity model hears speech in a recording; none when it cannot tell.
    using DetectSpeech = std::function<std::optional<std::vector<SpeechSpan>>(const std::filesystem::path&)>;

    // Less than this is no speech: a few frames of a click or a cough's tail.
    static constexpr double noneBelowSeconds = 0.06;
    // From this on the take holds clear speech, and its text is never dropped.
    static constexpr double clearFromSeconds = 1.0;
    static Level levelOf(double seconds);

    // Seconds of 16 kHz audio whose 20 ms frames stand well above the recording's own noise
    // floor (its quietest tenth), so steady hum, hiss or a tone count as nothing.
    static double energySeconds(const std::vector<std::int16_t>& samples);

    // The more of the take's energy and the voice model's answer: the model ignores words shorter
    // than a quarter second, which the energy hears, and hears speech in a noise that hides it
    // from the energy. The model is not asked when the energy already shows clear speech (it
    // would change nothing and costs time at every dictation) or gives no answer. None when the
    // take cannot be read.
    static std::optional<Measure> measure(const std::filesystem::path& take, const DetectSpeech& detect);
};

}  // namespace parlo
