#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace parlo {

// The cheap check that a file is a model the engine can load: its first four bytes, read as a
// little-endian 32-bit number, are one of the GGML family's magic words. A truncated download or
// an HTML error page saved under a model's name fails it. Only regular files can pass: anything
// else at a model's path (a FIFO, a device, a directory) is never opened for a blocking read.
class GgmlFile {
public:
    static constexpr std::uint32_t ggmlMagic = 0x67676D6C;  // "lmgg"
    static constexpr std::uint32_t ggjtMagic = 0x67676A74;  // "tjgg"
    static constexpr std::uint32_t ggufMagic = 0x46554747;  // "GGUF"

    // False when the file is no regular file, cannot be opened or read, is shorter than four bytes,
    // or starts otherwise.
    static bool hasModelMagic(const std::filesystem::path& file);
    // Why the file is not a model, as a sentence naming it ("<path> is not a regular file"), or
    // nothing when it is one.
    static std::optional<std::string> problem(const std::filesystem::path& file);
    static bool isModelMagic(std::uint32_t firstWord);
};

}  // namespace parlo
