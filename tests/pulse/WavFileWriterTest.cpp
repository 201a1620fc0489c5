/*
 * Drives WavFileWriter through the call order create, setClientFormat, writeAsync and dispose,
 * then reads the result back with WavFile::read. The checks cover header fields, frame count,
 * pitch, level and the exact PCM values on disk. The cases are: resampling from several client
 * rates to 16 kHz mono 16-bit, rounding and clipping of float input, a writer destroyed without
 * dispose, a write refused when the ring is full, and create failures reported by errno with
 * nothing written.
 */
#include "linux/audio/WavFileWriter.h"
#include "pulse/Signal.h"
#include "pulse/WavFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>

namespace parlo {
namespace {

using test::Signal;
using test::WavFile;

// Each test gets its own temporary home, with the target path "take.wav" inside it.
class WavFileWriterTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::filesystem::path file = home.path() / "take.wav";
};

TEST_F(WavFileWriterTest, ResamplesAnyClientRateToSixteenKilohertzMonoPcm) {
    for (const double rate : {8000.0, 16000.0, 44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        // One second of a 440 Hz tone at the client rate is exactly `rate` samples.
        const auto input = Signal::sine(440, rate, static_cast<std::size_t>(rate));  // one second
        WavFileWriter writer;
        ASSERT_EQ(writer.create(file), 0);
        ASSERT_EQ(writer.setClientFormat(rate), 0);
        ASSERT_EQ(writer.writeAsync(nullptr, 0), 0);
        // Uneven slices, as a capture thread hands them over.
        const std::uint32_t slices[] = {441, 7, 1024, 128, 3000};
        std::size_t at = 0;
        for (int i = 0; at < input.size(); ++i) {
            // The slices cycle 441, 7, 1024, 128, 3000 and are clipped to what is left. At 8000 Hz
            // the first two rounds reach 6200, so the last slice is 1800 rather than 3000, and the
            // writes end exactly at input.size().
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(slices[i % 5], input.size() - at));
            ASSERT_EQ(writer.writeAsync(input.data() + at, n), 0);
            at += n;
        }
        ASSERT_EQ(writer.dispose(), 0);

        std::string problem;
        const auto wav = WavFile::read(file, &problem);
        ASSERT_TRUE(wav) << problem;
        EXPECT_EQ(wav->format, 1);
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->rate, 16000u);
        EXPECT_EQ(wav->bits, 16);
        // One second at 16 kHz is 16000 frames; the tolerance of 16 allows for a few frames gained
        // or lost at the edges by resampling.
        EXPECT_NEAR(static_cast<double>(wav->samples.size()), 16000.0, 16.0);
        EXPECT_NEAR(Signal::frequency(wav->samples, 16000), 440.0, 0.5);
        // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354. Measuring from sample 800 on skips
        // the first 50 ms.
        EXPECT_NEAR(Signal::rms(wav->samples, 800, 15200), 0.5 / std::sqrt(2.0), 0.01);
        // The writer's own frame count must agree with what is on disk.
        EXPECT_EQ(writer.fileFrames(), wav->samples.size());
    }
}

TEST_F(WavFileWriterTest, ConvertsToPcmWithRoundingAndClipping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> input = {0.0f, 1.0f, -1.0f, 2.5f, -2.5f, 0.25f, -0.25f, nan};
    // Scaling is by 32767 with clamping to the int16 range. So 1.0 gives 32767 and -1.0 gives
    // -32767, while -2.5 × 32767 = -81917.5 clamps to -32768. Likewise 0.25 × 32767 = 8191.75
    // rounds to 8192, and NaN becomes 0.
    const std::vector<int> expected = {0, 32767, -32767, 32767, -32768, 8192, -8192, 0};
    WavFileWriter writer;
    ASSERT_EQ(writer.create(file), 0);
    ASSERT_EQ(writer.setClientFormat(16000), 0);
    ASSERT_EQ(writer.writeAsync(input.data(), static_cast<std::uint32_t>(input.size())), 0);
    ASSERT_EQ(writer.dispose(), 0);
    const auto wav = WavFile::read(file);
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->samples.size(), expected.size());
    // Read-back samples are the integers divided by 32768, so multiplying by 32768 and rounding
    // recovers the stored integer.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::lround(wav->samples[i] * 32768.0f), expected[i]) << "sample " << i;
}

TEST_F(WavFileWriterTest, RecordingCutShortIsAValidFileOfWhatWasWritten) {
    {
        std::ofstream old(file, std::ios::binary);
        // The writer must truncate this 1 MiB file, or its stale bytes would remain after the new
        // audio.
        old << std::string(1 << 20, 'x');  // a longer file already at the location
    }
    // 24000 frames at 48 kHz is half a second.
    const auto input = Signal::sine(440, 48000, 24000);
    {
        WavFileWriter writer;
        ASSERT_EQ(writer.create(file), 0);
        ASSERT_EQ(writer.setClientFormat(48000), 0);
        ASSERT_EQ(writer.writeAsync(nullptr, 0), 0);
        ASSERT_EQ(writer.writeAsync(input.data(), static_cast<std::uint32_t>(input.size())), 0);
        // Destroyed without dispose, as when the recorder is torn down mid-recording.
    }
    std::string problem;
    const auto wav = WavFile::read(file, &problem);
    ASSERT_TRUE(wav) << problem;
    EXPECT_NEAR(wav->seconds(), 0.5, 0.002);
    // A 44-byte header plus 2 bytes per 16-bit mono frame; any leftover byte of the old file would
    // make the size larger.
    EXPECT_EQ(std::filesystem::file_size(file), 44 + wav->samples.size() * 2);
}

TEST_F(WavFileWriterTest, WriteThatDoesNotFitIsRefusedWholeAndEarlierAudioKept) {
    WavFileWriter writer;
    ASSERT_EQ(writer.create(file), 0);
    ASSERT_EQ(writer.setClientFormat(16000), 0);
    // No writer thread: nothing drains the ring, so its capacity is the limit.
    const std::vector<float> fits(static_cast<std::size_t>(16000 * WavFileWriter::kRingSeconds), 0.25f);
    const std::vector<float> tooMuch(1 << 15, -0.25f);
    ASSERT_EQ(writer.writeAsync(fits.data(), static_cast<std::uint32_t>(fits.size())), 0);
    // 32768 more frames overflow the ring, so the call fails with ENOBUFS.
    EXPECT_EQ(writer.writeAsync(tooMuch.data(), static_cast<std::uint32_t>(tooMuch.size())), ENOBUFS);
    ASSERT_EQ(writer.dispose(), 0);
    const auto wav = WavFile::read(file);
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->samples.size(), fits.size());
    // Every kept sample is 0.25, so no part of the refused -0.25 block reached the file.
    EXPECT_GT(*std::min_element(wav->samples.begin(), wav->samples.end()), 0.0f);
}

TEST_F(WavFileWriterTest, CreateFailuresReportTheCauseAndWriteNothing) {
    {
        std::ofstream existing(file);
        existing << "keep me";
    }
    const auto planted = home.path() / "planted.wav";
    // planted is a symlink to the existing file; a create through it must fail with ELOOP and
    // leave the target alone.
    std::filesystem::create_symlink(file, planted);
    struct Case {
        std::filesystem::path path;
        bool replace;
        int expected;
    } cases[] = {
        {home.path() / "missing" / "take.wav", true, ENOENT},
        {file, false, EEXIST},
        {"/dev/full", true, ENOSPC},
        {planted, true, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WavFileWriter writer;
        // The cases are, in order: a missing parent directory, an existing file with replace
        // false, a device whose writes fail for lack of space, and a symlink as the final
        // component.
        EXPECT_EQ(writer.create(c.path, c.replace), c.expected);
        // After a failed create there is no open file, so setClientFormat reports EBADF, while
        // dispose still returns 0.
        EXPECT_EQ(writer.setClientFormat(48000), EBADF);
        EXPECT_EQ(writer.dispose(), 0);
    }
    // A failed create must not make the missing parent directory.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "missing"));
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

}  // namespace
}  // namespace parlo
