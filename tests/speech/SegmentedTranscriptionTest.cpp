#include "speech/Pcm16Wav.h"
#include "speech/SegmentedTranscription.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t rate = Pcm16Wav::sampleRate;

// A take made of "words": bursts of half a second whose level names the word, short gaps inside a
// phrase and longer pauses between phrases.
std::vector<std::int16_t> take(int phrases, int wordsPerPhrase) {
    std::vector<std::int16_t> samples;
    const auto silence = [&](double seconds) { samples.insert(samples.end(), std::size_t(seconds * rate), 0); };
    int word = 0;
    silence(0.3);
    for (int p = 0; p < phrases; ++p) {
        if (p > 0) silence(0.9);
        for (int w = 0; w < wordsPerPhrase; ++w) {
            if (w > 0) silence(0.15);
            samples.insert(samples.end(), rate / 2, static_cast<std::int16_t>(1000 * ++word));
        }
    }
    silence(0.2);
    return samples;
}

std::vector<std::int16_t> read(const fs::path& path) { return *Pcm16Wav::samplesFrom(path, 0); }

// Stand-in engine and voice-activity model that read the bursts: a cut inside a word shows as that
// word twice in the joined text.
struct StandIn {
    std::mutex mutex;
    std::vector<std::pair<fs::path, std::string>> calls;  // file and prompt of each transcription
    int looks = 0;

    SegmentedTranscription::Engine engine() {
        return {
            .detectSpeech =
                [this](const fs::path& path) {
                    std::lock_guard lock(mutex);
                    ++looks;
                    std::vector<SpeechSpan> speech;
                    const auto samples = read(path);
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        if (samples[i] == 0) continue;
                        const double at = double(i) / rate;
                        if (!speech.empty() && at - speech.back().end < 0.1) speech.back().end = double(i + 1) / rate;
                        else speech.push_back({at, double(i + 1) / rate});
                    }
                    return std::optional(speech);
                },
            .transcribe =
                [this](const Transcriber& transcriber, const fs::path& path) {
                    std::string text;
                    std::int16_t last = 0;
                    for (const std::int16_t sample : read(path)) {
                        if (sample != 0 && sample != last) text += (text.empty() ? "w" : " w") + std::to_string(sample / 1000);
                        last = sample;
                    }
                    std::lock_guard lock(mutex);
                    calls.emplace_back(path, transcriber.whisperPrompt().value_or(""));
                    return text;
                },
        };
    }
};

// The recording as the recorder writes it: a header saying nothing yet, then samples as they come.
class GrowingTake {
public:
    explicit GrowingTake(fs::path path) : path_(std::move(path)) {
        std::ofstream(path_, std::ios::binary) << std::string(Pcm16Wav::headerBytes, '\0');
    }
    void append(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(samples.data() + from), std::streamsize((to - from) * 2));
    }
    // The finished file, header and all, as the recorder leaves it.
    void close(const std::vector<std::int16_t>& samples) { Pcm16Wav::write(path_, samples.data(), samples.size()); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

Transcriber transcriber() { return Transcriber("base.en", "en", std::string("Meeting notes."), false, 0.5); }

SegmentedTranscription::Timing quickLooks() {
    SegmentedTranscription::Timing timing;
    timing.look = 10ms;
    return timing;
}

TEST(SegmentedTranscriptionTest, PartsCutWhileTheTakeGoesOnJoinToTheSinglePassText) {
    test::TempHome home;
    const auto samples = take(3, 5);
    GrowingTake file(home.path() / "take.wav");
    StandIn standIn;
    const std::string single = standIn.engine().transcribe(transcriber(), [&] {
        file.close(samples);
        return file.path();
    }());
    standIn.calls.clear();

    GrowingTake growing(home.path() / "growing.wav");
    SegmentedTranscription segmented(growing.path(), transcriber(), standIn.engine(), quickLooks());
    segmented.start();
    // Two phrases arrive, then the take waits until the first of them has gone to the engine.
    const std::size_t firstTwo = std::size_t(6.9 * rate);
    for (std::size_t at = 0; at < firstTwo; at += rate / 4) growing.append(samples, at, std::min(at + rate / 4, firstTwo));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (segmented.parts() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_GE(segmented.parts(), 1);
    growing.append(samples, firstTwo, samples.size());
    growing.close(samples);

    EXPECT_EQ(segmented.finish(), single);
    // Each part carries the user's prompt and the text before it; the recording stays whole.
    ASSERT_GE(standIn.calls.size(), 2u);
    EXPECT_EQ(standIn.calls[0].second, "Meeting notes.");
    EXPECT_EQ(standIn.calls[1].second.rfind("Meeting notes. w1 w2 w3 w4 w5", 0), 0u) << standIn.calls[1].second;
    EXPECT_EQ(read(growing.path()), samples);
    for (const auto& [path, prompt] : standIn.calls) EXPECT_FALSE(fs::exists(path)) << path;
}

TEST(SegmentedTranscriptionTest, ATakeShorterThanAPartIsOnePassOfTheRecordingAsWithoutParts) {
    test::TempHome home;
    const auto samples = take(1, 3);
    GrowingTake growing(home.path() / "short.wav");
    StandIn standIn;
    SegmentedTranscription segmented(growing.path(), transcriber(), standIn.engine(), quickLooks());
    segmented.start();
    growing.append(samples, 0, samples.size());
    std::this_thread::sleep_for(100ms);  // several looks at the take
    growing.close(samples);

    EXPECT_EQ(segmented.finish(), "w1 w2 w3");
    EXPECT_EQ(standIn.looks, 0);
    ASSERT_EQ(standIn.calls.size(), 1u);
    EXPECT_EQ(standIn.calls[0].first, growing.path());
    EXPECT_EQ(standIn.calls[0].second, "Meeting notes.");
    EXPECT_EQ(segmented.parts(), 0);
}

// Let go while the voice-activity model looks at the take: the part it would cut never goes to the
// engine ahead of the rest; everything not yet sent is the one last part.
TEST(SegmentedTranscriptionTest, LetGoDuringALookSendsTheRestAsOneLastPart) {
    test::TempHome home;
    const auto samples = take(3, 5);
    GrowingTake growing(home.path() / "growing.wav");
    StandIn standIn;
    std::mutex gate;
    std::condition_variable opened;
    bool looking = false, open = false;
    SegmentedTranscription::Engine engine = standIn.engine();
    engine.detectSpeech = [&, detect = engine.detectSpeech](const fs::path& path) {
        {
            std::unique_lock lock(gate);
            looking = true;
            opened.notify_all();
            opened.wait(lock, [&] { return open; });
        }
        return detect(path);
    };
    SegmentedTranscription segmented(growing.path(), transcriber(), engine, quickLooks());
    segmented.start();
    const std::size_t firstTwo = std::size_t(6.9 * rate);
    growing.append(samples, 0, firstTwo);
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, 60s, [&] { return looking; }));
    }
    growing.append(samples, firstTwo, samples.size());
    growing.close(samples);
    std::string text;
    std::thread finishing([&] { text = segmented.finish(); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!segmented.finishing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    finishing.join();

    EXPECT_EQ(text, "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15");
    ASSERT_EQ(standIn.calls.size(), 1u) << "no part after the release, one pass for all";
    EXPECT_EQ(standIn.calls[0].first, growing.path());
    EXPECT_EQ(segmented.parts(), 0);
}

}  // namespace
}  // namespace parlo
