/*
 * Parses a RIFF/WAVE file held fully in memory. It walks the chunk list after the 12-byte header
 * and requires a fmt chunk declaring PCM (plain or extensible), one channel, 16000 Hz and 16 bits
 * before the data chunk. It then turns the data chunk's little-endian 16-bit samples into floats.
 * The u32 and u16 helpers build values byte by byte, so the result does not depend on the host's
 * byte order.
 */
#include "PcmWavFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace parlo {

namespace {

// The caller must keep at + 3 inside bytes. Each byte passes through uint8_t first, so a negative
// char cannot sign-extend into the higher bits.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

std::uint16_t u16(const std::string& bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

}  // namespace

bool PcmWavFile::read(const std::filesystem::path& path, std::vector<float>& samples) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;

    bool formatOk = false;
    std::size_t at = 12;
    // Needs room for a chunk's 4-byte id and 4-byte size. Chunks whose declared size runs past the
    // end are rejected below or end the loop.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + size > bytes.size()) return false;
            std::uint16_t format = u16(bytes, body);
            // In the extensible layout, the sub-format's first two bytes sit at offset 24. A size
            // of at least 26 guarantees both bytes are inside the chunk.
            if (format == 0xFFFE && size >= 26) format = u16(bytes, body + 24);  // extensible: sub-format
            formatOk = format == 1 && u16(bytes, body + 2) == 1 && u32(bytes, body + 4) == 16000 &&
                       u16(bytes, body + 14) == 16;
            if (!formatOk) return false;
        } else if (id == "data") {
            // Data must follow a good fmt chunk and end exactly at the end of the file. Trailing
            // chunks, a size that disagrees with the file length, or a half sample are all
            // refused.
            if (!formatOk || body + size != bytes.size() || size % 2 != 0) return false;
            samples.resize(size / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const auto value = static_cast<std::int16_t>(u16(bytes, body + 2 * i));
                // The factor is 1/32768, so -32768 maps to exactly -1 and 32767 to just under 1.
                samples[i] = static_cast<float>(value) * 0.000030517578125f;
            }
            return true;
        }
        // Chunks are padded to an even length. For example, a 5-byte chunk starting at 12 is
        // followed by the next one at 12 + 8 + 5 + 1 = 26.
        at = body + size + (size & 1);
    }
    return false;
}

}  // namespace parlo
