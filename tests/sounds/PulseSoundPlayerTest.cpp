#include "linux/audio/PulseSoundPlayer.h"

#include "support/ScopedEnvironment.h"
#include "pulse/Signal.h"
#include "pulse/SoundServer.h"
#include "support/SpawnedProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

namespace parlo {
namespace {

using test::Signal;
using test::SoundServer;

TEST(PulseSoundPlayer, SoundsAreShortAndStartAndEndQuietly) {
    struct Case {
        const char* name;
        double seconds;
    };
    for (const Case c : {Case{"Tink", 0.060}, Case{"Pop", 0.080}}) {
        SCOPED_TRACE(c.name);
        const auto s = PulseSoundPlayer::samples(c.name);
        EXPECT_EQ(s.size(), static_cast<std::size_t>(c.seconds * PulseSoundPlayer::sampleRate));
        float peak = 0;
        for (float v : s) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(peak, 0.9f);
        // A jump from or to silence would be heard as a click.
        EXPECT_LT(std::abs(s.front()), 0.01f);
        EXPECT_LT(std::abs(s.back()), 0.01f);
    }
    EXPECT_TRUE(PulseSoundPlayer::samples("Beep").empty());
}

// Records the speakers' monitor through parec into memory while it lives.
class SpeakerRecording {
public:
    // The null sink renders up to two seconds ahead until a low-latency reader listens, and a busy
    // machine can take seconds to start parec at all: the recording is ready once it grows at the
    // pace of real time. A parec that never gets going is started again; that is the test's own
    // measuring, not the player under test.
    SpeakerRecording() {
        for (int attempt = 0; attempt < 3 && !live_; ++attempt) {
            if (attempt > 0) stopReading();
            startReading();
            live_ = waitUntilLive(std::chrono::seconds(20));
        }
    }
    ~SpeakerRecording() { stopReading(); }

    bool live() const { return live_; }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    std::vector<float> since(std::size_t start) {
        std::lock_guard lock(mutex_);
        return {samples_.begin() + static_cast<std::ptrdiff_t>(std::min(start, samples_.size())), samples_.end()};
    }

private:
    void startReading() {
        parec_.emplace(std::vector<std::string>{"parec", "--device=speakers.monitor", "--latency-msec=10", "--raw",
                                                "--format=s16le", "--rate=48000", "--channels=1"});
        reader_ = std::thread([this, fd = parec_->takeOutput()] {
            std::int16_t buffer[1024];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                for (ssize_t i = 0; i < n / 2; ++i) samples_.push_back(buffer[i] / 32768.0f);
            }
            ::close(fd);
        });
    }
    void stopReading() {
        if (parec_) parec_->stop();
        if (reader_.joinable()) reader_.join();
        parec_.reset();
    }
    // Live: two successive fifths of a second each brought between 0.1 and 0.3 s of audio.
    bool waitUntilLive(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::size_t before = size();
        int steady = 0;
        while (std::chrono::steady_clock::now() < deadline && steady < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::size_t now = size();
            const double grew = double(now - before) / 48000;
            before = now;
            steady = grew > 0.1 && grew < 0.3 ? steady + 1 : 0;
        }
        return steady >= 2;
    }

    std::optional<test::SpawnedProcess> parec_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<float> samples_;
    bool live_ = false;
};

// The loud part of a recording: from the first to the last sample above the threshold.
std::vector<float> audible(const std::vector<float>& s, float threshold = 0.02f) {
    auto loud = [threshold](float v) { return std::abs(v) > threshold; };
    const auto first = std::find_if(s.begin(), s.end(), loud);
    if (first == s.end()) return {};
    const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
    return {first, last};
}

TEST(PulseSoundPlayer, BothSoundsAreCachedByTheServerAndHeardFromTheSpeakers) {
    PARLO_REQUIRE_TEST_ENV();
    PulseSoundPlayer player;
    ASSERT_TRUE(player.hasSound("Tink"));
    ASSERT_TRUE(player.hasSound("Pop"));
    EXPECT_FALSE(player.hasSound("Beep"));
    const auto cached = SoundServer::pactl("list samples short");
    ASSERT_TRUE(cached);
    EXPECT_NE(cached->find("parlo-tink"), std::string::npos) << *cached;
    EXPECT_NE(cached->find("parlo-pop"), std::string::npos) << *cached;

    SpeakerRecording recording;
    ASSERT_TRUE(recording.live()) << "parec did not get going on the speakers' monitor";
    std::map<std::string, double> pitch;
    for (const char* name : {"Tink", "Pop"}) {
        SCOPED_TRACE(name);
        const std::size_t start = recording.size();
        EXPECT_LT(Signal::rms(recording.since(start > 4800 ? start - 4800 : 0)), 0.001) << "not silent before";
        player.play(name);
        // Heard once a fifth of a second of quiet follows it; a busy server may be late with it.
        std::vector<float> heard;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto since = recording.since(start);
            const auto lastLoud = std::find_if(since.rbegin(), since.rend(), [](float v) { return std::abs(v) > 0.02f; });
            if (lastLoud != since.rend() && std::distance(since.rbegin(), lastLoud) > 0.2 * PulseSoundPlayer::sampleRate) {
                heard = audible(since);
                break;
            }
        }
        // The sound lasts well under 0.1 s; it must be there and not much longer.
        EXPECT_GT(heard.size(), 0.02 * PulseSoundPlayer::sampleRate);
        EXPECT_LT(heard.size(), 0.1 * PulseSoundPlayer::sampleRate);
        pitch[name] = Signal::frequency(heard, PulseSoundPlayer::sampleRate);
    }
    EXPECT_GT(pitch["Tink"], 1500) << "Tink is the high one";
    EXPECT_LT(pitch["Pop"], 600) << "Pop is the low one";
}

TEST(PulseSoundPlayer, WithoutASoundServerThereIsNothingToPlay) {
    test::TempHome home;
    test::ScopedEnvironment server("PULSE_SERVER", "unix:" + (home.path() / "no-server").string());
    PulseSoundPlayer player;
    EXPECT_FALSE(player.hasSound("Tink"));
    EXPECT_FALSE(player.hasSound("Pop"));
    player.play("Tink");
}

}  // namespace
}  // namespace parlo
