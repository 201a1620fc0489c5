#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexPreprocessState_;

namespace parlo {

// Noise suppression for 16 kHz speech, in fixed blocks of kBlockFrames. Everything is allocated by
// the constructor; process() is real-time safe.
class NoiseSuppressor {
public:
    static constexpr std::uint32_t kRate = 16000;
    static constexpr std::size_t kBlockFrames = 160;  // 10 ms

    NoiseSuppressor();
    ~NoiseSuppressor();
    NoiseSuppressor(const NoiseSuppressor&) = delete;
    NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

    // Cleans one block in place.
    void process(float* block);

private:
    SpeexPreprocessState_* state_ = nullptr;
    std::vector<std::int16_t> pcm_;
};

}  // namespace parlo
