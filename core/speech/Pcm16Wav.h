#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace parlo {

// The recorder's file format (16 kHz, mono, 16-bit PCM behind a 44-byte header) from the other
// side: reading what a recording in progress holds so far, and writing a piece of one.
class Pcm16Wav {
public:
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::size_t headerBytes = 44;

    // The samples from `from` on that the file holds now: whole samples only, so a recording being
    // written can be read as it grows. None when the file cannot be read.
    static std::optional<std::vector<std::int16_t>> samplesFrom(const std::filesystem::path& path, std::size_t from);
    // Writes `samples` as a file of its own, readable by the user only; false on failure.
    static bool write(const std::filesystem::path& path, const std::int16_t* samples, std::size_t count);
};

}  // namespace parlo
