#pragma once

#include "speech/Pcm16Wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace parlo::test {

// What a microphone hears in a take that holds little or no speech, and a real sentence, as 16 kHz
// 16-bit samples: made the same way every time, so a measure's verdict on them is reproducible.
struct TakeSounds {
    static constexpr double rate = Pcm16Wav::sampleRate;

    static std::vector<std::int16_t> silence(double seconds) { return std::vector<std::int16_t>(count(seconds), 0); }

    // A quiet room: hiss with some rumble, about -52 dBFS, level from start to end.
    static std::vector<std::int16_t> roomNoise(double seconds, std::uint32_t seed = 7) {
        std::vector<double> noise = coloured(count(seconds), seed);
        return pcm(scaled(noise, decibels(-52)));
    }

    // The room, with a breath (soft, hissing, half a second of swelling and fading) `at` seconds in.
    static std::vector<std::int16_t> breath(double seconds, double at) {
        std::vector<double> room = scaled(coloured(count(seconds), 7), decibels(-52));
        std::vector<double> air = scaled(white(count(0.5), 11), decibels(-30));
        for (std::size_t i = 0; i < air.size(); ++i)
            air[i] *= std::sin(std::numbers::pi * double(i) / double(air.size()));  // swell and fade
        mixIn(room, air, at);
        return pcm(room);
    }

    // The room, with a tap on the desk or the microphone `at` seconds in: a sharp knock dying away
    // within 0.2 s.
    static std::vector<std::int16_t> tap(double seconds, double at) {
        std::vector<double> room = scaled(coloured(count(seconds), 7), decibels(-52));
        std::vector<double> knock = scaled(white(count(0.2), 13), decibels(-8));
        for (std::size_t i = 0; i < knock.size(); ++i) knock[i] *= std::exp(-double(i) / (0.04 * rate));
        mixIn(room, knock, at);
        return pcm(room);
    }

    // The first `seconds` of the real recording of speech in the test data: a spoken sentence over
    // the quiet room it was recorded in.
    static std::vector<std::int16_t> sentence(double seconds) {
        const auto samples = Pcm16Wav::samplesFrom(std::filesystem::path(PARLO_TESTDATA_DIR) / "speech-11s-16k-mono.wav", 0);
        if (!samples) return {};
        return {samples->begin(), samples->begin() + static_cast<std::ptrdiff_t>(std::min(samples->size(), count(seconds)))};
    }

    // `lead` seconds of `before`, then `take`: what a recording holds when the take starts a
    // moment after the key.
    static std::vector<std::int16_t> after(std::vector<std::int16_t> before, const std::vector<std::int16_t>& take) {
        before.insert(before.end(), take.begin(), take.end());
        return before;
    }

    static bool write(const std::filesystem::path& file, const std::vector<std::int16_t>& samples) {
        return Pcm16Wav::write(file, samples.data(), samples.size());
    }

private:
    static std::size_t count(double seconds) { return static_cast<std::size_t>(seconds * rate); }
    static double decibels(double db) { return 32768.0 * std::pow(10.0, db / 20); }

    // Uniform noise from a fixed linear congruential sequence, from -1 to 1.
    static std::vector<double> white(std::size_t n, std::uint32_t seed) {
        std::vector<double> out(n);
        for (auto& sample : out) {
            seed = seed * 1664525u + 1013904223u;
            sample = double(seed >> 8) / double(1u << 23) - 1.0;
        }
        return out;
    }
    // White noise with a low-passed share on top, as a room's rumble and a microphone's hiss mix.
    static std::vector<double> coloured(std::size_t n, std::uint32_t seed) {
        std::vector<double> out = white(n, seed);
        double low = 0;
        for (auto& sample : out) {
            low += 0.02 * (sample - low);
            sample = 0.5 * sample + 4.0 * low;
        }
        return out;
    }
    // Scaled to this root-mean-square level (in sample units).
    static std::vector<double> scaled(std::vector<double> samples, double rms) {
        double sum = 0;
        for (double s : samples) sum += s * s;
        const double factor = samples.empty() || sum == 0 ? 0 : rms / std::sqrt(sum / double(samples.size()));
        for (double& s : samples) s *= factor;
        return samples;
    }
    static void mixIn(std::vector<double>& into, const std::vector<double>& sound, double at) {
        const std::size_t from = count(at);
        for (std::size_t i = 0; i < sound.size() && from + i < into.size(); ++i) into[from + i] += sound[i];
    }
    static std::vector<std::int16_t> pcm(const std::vector<double>& samples) {
        std::vector<std::int16_t> out(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            out[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples[i]), -32768L, 32767L));
        return out;
    }
};

}  // namespace parlo::test
