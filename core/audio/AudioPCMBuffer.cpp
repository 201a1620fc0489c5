/*
 * Builds the preallocated float mono capture buffer: make accepts only the exact description
 * floatMonoFormat gives for the same rate, then the private constructor sizes the sample vector
 * once. The list's single AudioBuffer is pointed at that vector, and setFrameLength only rewrites
 * the buffer's pointer and byte size.
 */
#include "audio/AudioPCMBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace parlo {

std::optional<AudioStreamBasicDescription> AudioPCMBuffer::floatMonoFormat(double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0) return std::nullopt;
    return AudioStreamBasicDescription{sampleRate,
                                       kAudioFormatLinearPCM,
                                       kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
                                       sizeof(float),
                                       1,
                                       sizeof(float),
                                       1,
                                       32};
}

std::unique_ptr<AudioPCMBuffer> AudioPCMBuffer::make(const AudioStreamBasicDescription& format,
                                                     std::uint32_t frameCapacity) {
    auto expected = floatMonoFormat(format.sampleRate);
    // The whole description is compared, so any other field, such as two channels or integer
    // samples, also gives null.
    if (frameCapacity == 0 || !expected || format != *expected) return nullptr;
    try {
        return std::unique_ptr<AudioPCMBuffer>(new AudioPCMBuffer(format, frameCapacity));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

// samples_ is declared before buffer_ and list_, so its data pointer exists when they are built;
// the byte size starts at 0, an empty buffer.
AudioPCMBuffer::AudioPCMBuffer(const AudioStreamBasicDescription& format, std::uint32_t frameCapacity)
    : format_(format), samples_(frameCapacity, 0.0f), buffer_{1, 0, samples_.data()}, list_{1, &buffer_} {}

void AudioPCMBuffer::setFrameLength(std::uint32_t frames) {
    buffer_.data = samples_.data();
    // Clamped to capacity: with capacity 512, a request for 600 frames gives 512 * 4 = 2048 bytes.
    buffer_.dataByteSize = std::min(frames, frameCapacity()) * static_cast<std::uint32_t>(sizeof(float));
}

}  // namespace parlo
