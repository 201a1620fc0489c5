/*
 * Reads and writes PCM WAV files for the tests. read() loads the whole file, checks that the RIFF
 * size matches it, then walks the chunks, taking the format from "fmt " and decoding the first
 * "data" chunk that follows it. Only the first channel of 16-bit data is kept, as floats. write()
 * emits a fixed 44-byte header for 16-bit mono, which read() accepts.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace parlo::test {

// A PCM WAV file as the tests read and write it. read() checks the container strictly: a header
// whose sizes disagree with the file is not a valid recording.
struct WavFile {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::vector<float> samples;  // first channel, -1...1

    // A zero rate yields 0 instead of dividing by zero.
    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }

    static std::optional<WavFile> read(const std::filesystem::path& path, std::string* problem = nullptr) {
        auto fail = [&](const char* why) -> std::optional<WavFile> {
            if (problem) *problem = why;
            return std::nullopt;
        };
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("cannot open");
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto u32 = [&](std::size_t at) {
            return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                   std::uint32_t(b[at + 3]) << 24;
        };
        auto u16 = [&](std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); };
        // The twelve bytes are checked first so the tag comparisons and u32(4) stay inside the
        // buffer.
        if (b.size() < 12 || std::memcmp(&b[0], "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4)) return fail("not RIFF/WAVE");
        // The RIFF size counts everything after its own 8 bytes: 100 samples from write() give a
        // 244-byte file and a size of 236.
        if (u32(4) != b.size() - 8) return fail("RIFF size does not match the file");
        WavFile wav;
        bool haveFormat = false;
        for (std::size_t at = 12; at + 8 <= b.size();) {
            const std::uint32_t size = u32(at + 4);
            if (at + 8 + size > b.size()) return fail("chunk runs past the end");
            // A "fmt " chunk shorter than 16 bytes is skipped like an unknown chunk, leaving
            // haveFormat false.
            if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
                wav.format = u16(at + 8);
                wav.channels = u16(at + 10);
                wav.rate = u32(at + 12);
                wav.bits = u16(at + 22);
                haveFormat = true;
            } else if (!std::memcmp(&b[at], "data", 4)) {
                if (!haveFormat || wav.bits != 16 || wav.channels == 0) return fail("data before a 16-bit fmt");
                // A trailing partial frame is dropped: 1001 data bytes in stereo give 250 frames.
                const std::size_t frames = size / (2u * wav.channels);
                for (std::size_t i = 0; i < frames; ++i) {
                    const auto raw = static_cast<std::int16_t>(u16(at + 8 + i * 2u * wav.channels));
                    // Dividing by 32768 maps -32768 to exactly -1.
                    wav.samples.push_back(raw / 32768.0f);
                }
                return wav;
            }
            // Odd-sized chunks are followed by one pad byte.
            at += 8 + size + (size & 1);
        }
        return fail("no data chunk");
    }

    // Writes 16-bit mono PCM.
    static void write(const std::filesystem::path& path, std::uint32_t rate, const std::vector<float>& samples) {
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i))); };
        auto u16 = [&](std::uint16_t v) { out.put(static_cast<char>(v)); out.put(static_cast<char>(v >> 8)); };
        const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
        out.write("RIFF", 4); u32(36 + dataBytes); out.write("WAVE", 4);
        // The fmt fields are PCM, one channel, rate, byte rate (2 bytes per frame), block align 2
        // and 16 bits.
        out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
        out.write("data", 4); u32(dataBytes);
        for (float s : samples) {
            // Samples are clamped before scaling by 32767, so 1 becomes 32767 and -1 becomes
            // -32767.
            const float c = s > 1 ? 1 : (s < -1 ? -1 : s);
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32767)));
        }
    }
};

}  // namespace parlo::test
