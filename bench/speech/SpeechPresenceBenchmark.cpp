// The speech measure runs on every take between the release and the engine, so the user waits for
// it: the whole take read back and its energy weighed, frame by frame.
#include "speech/Pcm16Wav.h"
#include "speech/SpeechPresence.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace parlo {
namespace {

void measureTake(benchmark::State& state) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    std::vector<std::int16_t> samples(seconds * Pcm16Wav::sampleRate);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Syllable-like bursts over a quiet floor.
        const double envelope = std::sin(double(i) / 800.0) > 0.3 ? 3000.0 : 60.0;
        samples[i] = static_cast<std::int16_t>((double(seed >> 8) / double(1u << 23) - 1.0) * envelope);
    }
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("parlo-speech-measure-" + std::to_string(::getpid()) + ".wav");
    Pcm16Wav::write(file, samples.data(), samples.size());
    for (auto _ : state) benchmark::DoNotOptimize(SpeechPresence::measure(file, nullptr));
    std::filesystem::remove(file);
}
BENCHMARK(measureTake)->Arg(3)->Arg(30)->Arg(120)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlo
