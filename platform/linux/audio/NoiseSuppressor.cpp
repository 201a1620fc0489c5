/*
 * Wraps a speex preprocessor set up for 160-frame blocks at 16 kHz with denoising switched on.
 * process() converts each float block to 16-bit integers, lets speex clean them in place, and
 * converts them back.
 */
#include "linux/audio/NoiseSuppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace parlo {

NoiseSuppressor::NoiseSuppressor()
    : state_(speex_preprocess_state_init(static_cast<int>(kBlockFrames), static_cast<int>(kRate))),
      pcm_(kBlockFrames) {
    if (!state_) throw std::bad_alloc();
    int on = 1;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
}

NoiseSuppressor::~NoiseSuppressor() { speex_preprocess_state_destroy(state_); }

void NoiseSuppressor::process(float* block) {
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float scaled = std::nearbyint(block[i] * 32767.0f);
        // A NaN sample, the only value unequal to itself, becomes 0. The clamp keeps out-of-range
        // samples from overflowing the cast.
        pcm_[i] = static_cast<std::int16_t>(std::clamp(scaled == scaled ? scaled : 0.0f, -32768.0f, 32767.0f));
    }
    speex_preprocess_run(state_, pcm_.data());
    for (std::size_t i = 0; i < kBlockFrames; ++i) block[i] = static_cast<float>(pcm_[i]) / 32767.0f;
}

}  // namespace parlo
