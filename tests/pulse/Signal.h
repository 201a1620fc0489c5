#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace parlo::test {

// Measurements on mono sample sequences.
struct Signal {
    static constexpr double kToneRms = 0.05;

    static std::vector<float> sine(double frequency, double rate, std::size_t frames, float amplitude = 0.5f) {
        std::vector<float> out(frames);
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
        return out;
    }

    static double rms(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
        to = std::min(to, s.size());
        if (from >= to) return 0;
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(to - from));
    }

    // Frequency from the time between the first and last rising zero crossing (interpolated).
    static double frequency(const std::vector<float>& s, double rate) {
        double first = -1, last = -1;
        int crossings = 0;
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i - 1] < 0 && s[i] >= 0) {
                const double t = (i - 1) + s[i - 1] / (s[i - 1] - s[i]);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        if (crossings < 2) return 0;
        return (crossings - 1) * rate / (last - first);
    }

    // Where a tone of `frequency` is present: from its first to its last 10 ms block holding it,
    // less `trim` seconds at either end. Empty when there is no tone.
    static std::vector<float> toneStretch(const std::vector<float>& s, double rate, double trim = 0.02) {
        const auto block = static_cast<std::size_t>(rate / 100);
        std::size_t first = SIZE_MAX, last = 0;
        for (std::size_t i = 0; i + block <= s.size(); i += block)
            if (rms(s, i, i + block) > kToneRms) first = std::min(first, i), last = i + block;
        const auto cut = static_cast<std::size_t>(trim * rate);
        if (first == SIZE_MAX || last < first + 2 * cut) return {};
        return std::vector<float>(s.begin() + first + cut, s.begin() + last - cut);
    }

    // The largest step, in seconds, in the timing of a steady tone: samples lost or inserted
    // anywhere in it move every later cycle. Each 10 ms block's phase is measured against absolute
    // time, so a continuous tone keeps one phase throughout; blocks without the tone are passed
    // over, and a pause longer than `newToneAfter` seconds starts a new tone. A step that is a whole
    // number of cycles goes unseen, which fragments of audio almost never are.
    static double largestTimingStep(const std::vector<float>& s, double rate, double frequency,
                                    double newToneAfter = 0.1) {
        const auto block = static_cast<std::size_t>(rate / 100);
        const double w = 2 * std::numbers::pi * frequency / rate;
        double largest = 0, previous = 0;
        std::size_t previousAt = 0;
        bool havePrevious = false;
        for (std::size_t at = 0; at + block <= s.size(); at += block) {
            if (rms(s, at, at + block) <= kToneRms) continue;
            double re = 0, im = 0;
            for (std::size_t i = at; i < at + block; ++i) re += s[i] * std::cos(w * i), im -= s[i] * std::sin(w * i);
            const double phase = std::atan2(im, re);
            if (havePrevious && double(at - previousAt) / rate <= newToneAfter) {
                const double step = std::remainder(phase - previous, 2 * std::numbers::pi);
                largest = std::max(largest, std::abs(step) / (2 * std::numbers::pi * frequency));
            }
            previous = phase, previousAt = at, havePrevious = true;
        }
        return largest;
    }

    // Normalised cross-correlation of `b` delayed by `lag` samples against `a`.
    static double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag) {
        if (lag >= b.size()) return 0;
        const std::size_t n = std::min(a.size(), b.size() - lag);
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < n; ++i) {
            ab += double(a[i]) * b[i + lag];
            aa += double(a[i]) * a[i];
            bb += double(b[i + lag]) * b[i + lag];
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    }

    // Best correlation of `b` against `a` for delays up to maxLag: the delay is found on 5 ms
    // energy envelopes first, then refined sample by sample around it.
    struct Match {
        double envelope = 0;  // of the loudness over `block` samples: blind to phase and spectrum changes
        double samples = 0;   // of the waveforms themselves, near the envelope's best lag
    };
    static Match bestCorrelation(const std::vector<float>& a, const std::vector<float>& b, std::size_t maxLag,
                                 std::size_t block = 80) {
        auto envelope = [block](const std::vector<float>& s) {
            std::vector<float> out;
            for (std::size_t i = 0; i + block <= s.size(); i += block) out.push_back(float(rms(s, i, i + block)));
            return out;
        };
        const auto ea = envelope(a), eb = envelope(b);
        auto centred = [](std::vector<float> s) {
            double mean = 0;
            for (float v : s) mean += v;
            mean /= s.empty() ? 1 : double(s.size());
            for (float& v : s) v -= float(mean);
            return s;
        };
        const auto ca = centred(ea), cb = centred(eb);
        std::size_t coarse = 0;
        double bestEnvelope = -2;
        for (std::size_t lag = 0; lag <= maxLag / block && lag < cb.size(); ++lag) {
            const double c = correlation(ca, cb, lag);
            if (c > bestEnvelope) bestEnvelope = c, coarse = lag;
        }
        double best = 0;
        const std::size_t centre = coarse * block;
        for (std::size_t lag = centre > 2 * block ? centre - 2 * block : 0; lag <= centre + 2 * block; ++lag)
            best = std::max(best, correlation(a, b, lag));
        return {bestEnvelope, best};
    }
};

}  // namespace parlo::test
