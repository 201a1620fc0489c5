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

// Deterministic pseudo-random source. The fixed seed of 12345 makes every run build the same
// transcript and dictionary, so timings can be compared across runs. next() is one linear
// congruential step, wrapping modulo 2^32 through unsigned overflow.
class Random {
public:
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of a linear congruential step with a power-of-two modulus repeat with short
        // periods; the lowest one alternates on every call. Shifting them away leaves 24 bits, so
        // results range from 0 to 16777215.
        return state_ >> 8;
    }

private:
    std::uint32_t state_ = 12345;
};

// Filler for the ordinary fixture. It is indexed through std::size, so words can be added without
// changing the draw.
const char* const commonWords[] = {
    "the", "of", "and", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on", "are", "as", "with",
    "his", "they", "I", "at", "be", "this", "have", "from", "or", "one", "had", "by", "word", "but", "not",
    "what", "all", "were", "we", "when", "your", "can", "said", "there", "use", "an", "each", "which", "she",
    "do", "how", "their", "if", "will", "up", "other", "about", "out", "many", "then", "them", "these", "so",
    "some", "her", "would", "make", "like", "him", "into", "time", "has", "look", "two", "more", "write", "go",
    "see", "number", "no", "way", "could", "people", "my", "than", "first", "water", "been", "call", "who",
    "oil", "its", "now", "find", "long", "down", "day", "did", "get", "come", "made", "may", "part"};

// Joins `syllables` parts, each picked by next() % 16, so the 16 must stay equal to the size of
// parts. For example, a draw of 17 gives index 1, "to". Zero syllables give an empty word.
std::string syllableWord(Random& random, int syllables) {
    static const char* const parts[] = {"ka", "to", "mi", "ren", "sol", "va", "dor", "li",
                                        "pen", "qua", "ber", "shi", "non", "tra", "el", "fu"};
    std::string word;
    for (int i = 0; i < syllables; ++i) word += parts[random.next() % 16];
    return word;
}

// 2,000 words of dictation with spoken punctuation words and engine markers, and 300 custom words
// (a third of them two-word phrases). dense: transcript words are drawn from the same short
// made-up words as the dictionary's, so about one token in three starts a candidate phrase, far
// more than real speech; otherwise ordinary words with a custom word about every twentieth.
struct Fixture {
    std::string transcript;
    std::vector<DictionaryEntry> dictionary;

    explicit Fixture(bool dense) {
        Random random;
        // The dictionary is built before the transcript because the transcript copies entries'
        // `from` text. Each `to` is "Term" plus the index, so every replacement differs. The
        // syllable count is drawn before syllableWord runs, since an argument is evaluated before
        // the call.
        for (int i = 0; i < 300; ++i) {
            std::string from = syllableWord(random, dense ? 1 + static_cast<int>(random.next() % 3) : 3);
            // i % 3 == 0 holds for 0, 3, …, 297, which makes 100 of the 300 entries two-word
            // phrases.
            if (i % 3 == 0) from += " " + syllableWord(random, dense ? 1 + static_cast<int>(random.next() % 3) : 3);
            dictionary.push_back({from, "Term" + std::to_string(i)});
        }
        static const char* const spoken[] = {"comma", "period", "question mark", "new line", "karma"};
        for (int i = 0; i < 2000; ++i) {
            if (i > 0) transcript += ' ';
            // Out of 20 draws, 0 gives a spoken punctuation word and 1 gives a dictionary phrase,
            // each about 5%. The other 18 are filler: made-up syllable words when dense, which can
            // start dictionary candidates, or common words otherwise.
            const std::uint32_t pick = random.next() % 20;
            if (pick == 0) transcript += spoken[random.next() % 5];
            else if (pick == 1) transcript += dictionary[random.next() % 300].from;
            else if (dense) transcript += syllableWord(random, 1 + static_cast<int>(random.next() % 3));
            else transcript += commonWords[random.next() % std::size(commonWords)];
        }
        // Engine markers at both ends give the strip pass something to remove from the start and
        // from the end.
        transcript = "[BLANK_AUDIO] " + transcript + " (music)";
    }
};

// A function-local static, built on first use and shared by every benchmark that reads it. Its
// initialisation is thread-safe under the language rules.
const Fixture& fixture() {
    static const Fixture f(false);
    return f;
}

const Fixture& denseFixture() {
    static const Fixture f(true);
    return f;
}

// Strips the raw transcript, markers included.
void BM_StripWhisperMarkers(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Transcriber::stripWhisperMarkers(fixture().transcript));
}
BENCHMARK(BM_StripWhisperMarkers)->Unit(benchmark::kMicrosecond);

void BM_SpokenPunctuation(benchmark::State& state) {
    // The input is prepared before the loop, so only the punctuation pass is timed.
    const std::string text = Transcriber::stripWhisperMarkers(fixture().transcript);
    for (auto _ : state) benchmark::DoNotOptimize(TextPostProcessor::process(text));
}
BENCHMARK(BM_SpokenPunctuation)->Unit(benchmark::kMicrosecond);

void BM_DictionaryReplacement(benchmark::State& state) {
    // The dictionary pass gets text that is already stripped and punctuated, in the same order as
    // the full chain.
    const std::string text = TextPostProcessor::process(Transcriber::stripWhisperMarkers(fixture().transcript));
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryPostProcessor::process(text, fixture().dictionary));
}
BENCHMARK(BM_DictionaryReplacement)->Unit(benchmark::kMicrosecond);

// The first dictation after the custom words were edited: the candidate table is built afresh.
void BM_DictionaryReplacementChangedDictionary(benchmark::State& state) {
    const std::string text = TextPostProcessor::process(Transcriber::stripWhisperMarkers(fixture().transcript));
    // Both copies are made outside the loop, so copying a 300-entry vector is not timed. The two
    // differ only in the last entry's replacement.
    std::vector<DictionaryEntry> edited[2] = {fixture().dictionary, fixture().dictionary};
    edited[1].back().to += "!";
    std::size_t turn = 0;
    // turn++ % 2 gives 0, 1, 0, 1…, so two consecutive calls never see the same dictionary
    // contents.
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryPostProcessor::process(text, edited[turn++ % 2]));
}
BENCHMARK(BM_DictionaryReplacementChangedDictionary)->Unit(benchmark::kMicrosecond);

void BM_DictionaryReplacementDense(benchmark::State& state) {
    const std::string text = TextPostProcessor::process(Transcriber::stripWhisperMarkers(denseFixture().transcript));
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryPostProcessor::process(text, denseFixture().dictionary));
}
BENCHMARK(BM_DictionaryReplacementDense)->Unit(benchmark::kMicrosecond);

// Everything between the engine's output and the text handed to the inserter.
void BM_AllTextPasses(benchmark::State& state) {
    // All three passes run inside the loop, each feeding the next, so the intermediate strings'
    // allocations are part of the measurement.
    for (auto _ : state) {
        const std::string stripped = Transcriber::stripWhisperMarkers(fixture().transcript);
        const std::string punctuated = TextPostProcessor::process(stripped);
        benchmark::DoNotOptimize(DictionaryPostProcessor::process(punctuated, fixture().dictionary));
    }
}
BENCHMARK(BM_AllTextPasses)->Unit(benchmark::kMicrosecond);

void BM_AllTextPassesDense(benchmark::State& state) {
    for (auto _ : state) {
        const std::string stripped = Transcriber::stripWhisperMarkers(denseFixture().transcript);
        const std::string punctuated = TextPostProcessor::process(stripped);
        benchmark::DoNotOptimize(DictionaryPostProcessor::process(punctuated, denseFixture().dictionary));
    }
}
BENCHMARK(BM_AllTextPassesDense)->Unit(benchmark::kMicrosecond);

void BM_PromptMaxContext(benchmark::State& state) {
    // The prompt is built once from the sparse fixture's 300 entries, and only promptMaxContext is
    // timed.
    const std::string prompt = DictionaryPostProcessor::buildPrompt(fixture().dictionary);
    for (auto _ : state) benchmark::DoNotOptimize(Transcriber::promptMaxContext(prompt));
}
BENCHMARK(BM_PromptMaxContext);

void BM_EngineArguments(benchmark::State& state) {
    Transcriber transcriber("base.en", "en", std::string("Meeting notes."), true, 0.5);
    // Spoken punctuation and the dictionary are set before the loop, so each arguments() call
    // reflects both settings.
    transcriber.setSpokenPunctuation(true);
    transcriber.setCustomDictionary(fixture().dictionary);
    for (auto _ : state)
        benchmark::DoNotOptimize(transcriber.arguments("/models/ggml-base.en.bin", "/tmp/recording.wav",
                                                       std::string("/models/ggml-silero-v6.2.0.bin")));
}
BENCHMARK(BM_EngineArguments)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlo
