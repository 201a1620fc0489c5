// The text passes run after every dictation while the user waits for the text to appear.
#include "speech/DictionaryPostProcessor.h"
#include "speech/TextPostProcessor.h"
#include "speech/Transcriber.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace parlo {
namespace {

class Words {
public:
    std::string next() {
        static const char* const syllables[] = {"ka", "to", "mi", "ren", "sol", "va", "dor", "li", "pen", "qua",
                                                "ber", "shi", "non", "tra", "el", "fu"};
        std::string word;
        const int count = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) word += syllables[random() % 16];
        return word;
    }
    std::uint32_t random() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    std::uint32_t state_ = 12345;
};

struct Fixture {
    std::string transcript;
    std::vector<DictionaryEntry> dictionary;

    Fixture() {
        Words words;
        for (int i = 0; i < 300; ++i) {
            std::string from = words.next();
            if (i % 3 == 0) from += " " + words.next();
            dictionary.push_back({from, "Term" + std::to_string(i)});
        }
        static const char* const spoken[] = {"comma", "period", "question mark", "new line", "karma"};
        for (int i = 0; i < 2000; ++i) {
            if (i > 0) transcript += ' ';
            const std::uint32_t pick = words.random() % 20;
            if (pick == 0) transcript += spoken[words.random() % 5];
            else if (pick < 3) transcript += dictionary[words.random() % 300].from;
            else transcript += words.next();
        }
        transcript = "[BLANK_AUDIO] " + transcript + " (music)";
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_StripWhisperMarkers(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Transcriber::stripWhisperMarkers(fixture().transcript));
}
BENCHMARK(BM_StripWhisperMarkers)->Unit(benchmark::kMicrosecond);

void BM_SpokenPunctuation(benchmark::State& state) {
    const std::string text = Transcriber::stripWhisperMarkers(fixture().transcript);
    for (auto _ : state) benchmark::DoNotOptimize(TextPostProcessor::process(text));
}
BENCHMARK(BM_SpokenPunctuation)->Unit(benchmark::kMicrosecond);

void BM_DictionaryReplacement(benchmark::State& state) {
    const std::string text = TextPostProcessor::process(Transcriber::stripWhisperMarkers(fixture().transcript));
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryPostProcessor::process(text, fixture().dictionary));
}
BENCHMARK(BM_DictionaryReplacement)->Unit(benchmark::kMicrosecond);

// Everything between the engine's output and the text handed to the inserter.
void BM_AllTextPasses(benchmark::State& state) {
    for (auto _ : state) {
        const std::string stripped = Transcriber::stripWhisperMarkers(fixture().transcript);
        const std::string punctuated = TextPostProcessor::process(stripped);
        benchmark::DoNotOptimize(DictionaryPostProcessor::process(punctuated, fixture().dictionary));
    }
}
BENCHMARK(BM_AllTextPasses)->Unit(benchmark::kMicrosecond);

void BM_PromptMaxContext(benchmark::State& state) {
    const std::string prompt = DictionaryPostProcessor::buildPrompt(fixture().dictionary);
    for (auto _ : state) benchmark::DoNotOptimize(Transcriber::promptMaxContext(prompt));
}
BENCHMARK(BM_PromptMaxContext);

void BM_EngineArguments(benchmark::State& state) {
    Transcriber transcriber("base.en", "en", std::string("Meeting notes."), true, 0.5);
    transcriber.setSpokenPunctuation(true);
    transcriber.setCustomDictionary(fixture().dictionary);
    for (auto _ : state)
        benchmark::DoNotOptimize(transcriber.arguments("/models/ggml-base.en.bin", "/tmp/recording.wav",
                                                       std::string("/models/ggml-silero-v6.2.0.bin")));
}
BENCHMARK(BM_EngineArguments)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlo
