#pragma once

#include <filesystem>
#include <vector>

namespace parlo {

// Reads the WAV files Parlo records: 16 kHz, mono, 16-bit PCM, sizes that agree with the file.
// Anything else is left to the per-call engine, whose decoder reads many more formats.
class PcmWavFile {
public:
    // Samples scaled to -1...1 the way the per-call engine scales them; false when the file is not
    // one of ours (the caller then hands the dictation back).
    static bool read(const std::filesystem::path& path, std::vector<float>& samples);
};

}  // namespace parlo
