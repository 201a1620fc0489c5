/*
 * Measures how much speech a finished take holds, in seconds and as a level. The energy count
 * compares each 20 ms frame with the take's own quietest tenth. Only when that falls short of
 * clear speech is the voice-activity model asked, and its summed spans win if they are larger.
 * levelOf turns either count into none, little or clear.
 */
#include "speech/SpeechPresence.h"

#include "speech/Pcm16Wav.h"

#include <algorithm>
#include <cmath>

namespace parlo {

namespace {

constexpr std::size_t frameSamples = Pcm16Wav::sampleRate / 50;  // 20 ms
constexpr double frameSeconds = 0.02;
// Digital silence has no floor to stand above; a real microphone's hiss lies well over this.
constexpr double lowestFloorDb = -60;
// Breath-to-breath level swings of a room stay within this; a voice rises well above it.
constexpr double marginDb = 12;

// Returns the RMS level in dB relative to full scale. For example, frames of steady 3277 give
// 20·log10(0.1) = −20 dB. An all-zero frame gives −120, well under the lowest floor.
double levelDb(const std::int16_t* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(count));
    return rms > 0 ? 20 * std::log10(rms / 32768.0) : -120.0;
}

}  // namespace

SpeechPresence::Level SpeechPresence::levelOf(double seconds) {
    if (seconds < noneBelowSeconds) return Level::none;
    return seconds < clearFromSeconds ? Level::little : Level::clear;
}

double SpeechPresence::energySeconds(const std::vector<std::int16_t>& samples) {
    std::vector<double> levels;
    // Only whole frames are measured and a trailing partial frame is dropped, so a take shorter
    // than one frame returns 0 seconds.
    for (std::size_t at = 0; at + frameSamples <= samples.size(); at += frameSamples)
        levels.push_back(levelDb(samples.data() + at, frameSamples));
    if (levels.empty()) return 0;
    std::vector<double> sorted = levels;
    // Picks the frame at the tenth percentile as the noise floor: with 100 frames it is the one at
    // sorted index 10, and with fewer than 10 frames it is the quietest one.
    const auto quietest = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 10);
    std::nth_element(sorted.begin(), quietest, sorted.end());
    // For example, a floor of −70 dB is raised to −60 and gives a threshold of −48, while a floor
    // of −40 gives −28.
    const double threshold = std::max(*quietest, lowestFloorDb) + marginDb;
    const auto loud = std::count_if(levels.begin(), levels.end(), [&](double level) { return level > threshold; });
    return double(loud) * frameSeconds;
}

std::optional<SpeechPresence::Measure> SpeechPresence::measure(const std::filesystem::path& take,
                                                               const DetectSpeech& detect) {
    const auto samples = Pcm16Wav::samplesFrom(take, 0);
    if (!samples) return std::nullopt;
    const double energy = energySeconds(*samples);
    if (levelOf(energy) != Level::clear && detect) {
        if (const auto speech = detect(take)) {
            double seconds = 0;
            // Spans with end before start add nothing instead of subtracting.
            for (const SpeechSpan& span : *speech) seconds += std::max(span.end - span.start, 0.0);
            // The model's count replaces the energy count only when it is larger; otherwise the
            // energy measure below is returned.
            if (seconds > energy) return Measure{seconds, true, levelOf(seconds)};
        }
    }
    return Measure{energy, false, levelOf(energy)};
}

}  // namespace parlo
