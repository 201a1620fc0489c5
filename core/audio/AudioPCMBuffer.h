#pragma once

#include "audio/AudioHardware.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace parlo {

// A preallocated buffer of 32-bit float mono non-interleaved samples. The real-time path only
// changes its frame length; the memory never moves after construction.
class AudioPCMBuffer {
public:
    // Null when the format is not 32-bit float mono non-interleaved or the capacity is 0.
    static std::unique_ptr<AudioPCMBuffer> make(const AudioStreamBasicDescription& format,
                                                std::uint32_t frameCapacity);
    // The capture format: 32-bit float, `sampleRate`, 1 channel, non-interleaved. None for a rate
    // that is not a positive finite number.
    static std::optional<AudioStreamBasicDescription> floatMonoFormat(double sampleRate);

    const AudioStreamBasicDescription& format() const { return format_; }
    std::uint32_t frameCapacity() const { return static_cast<std::uint32_t>(samples_.size()); }
    void setFrameLength(std::uint32_t frames);  // at most frameCapacity()
    const float* samples() const { return samples_.data(); }
    AudioBufferList* mutableAudioBufferList() { return &list_; }
    const AudioBufferList* audioBufferList() const { return &list_; }

    AudioPCMBuffer(const AudioPCMBuffer&) = delete;
    AudioPCMBuffer& operator=(const AudioPCMBuffer&) = delete;

private:
    AudioPCMBuffer(const AudioStreamBasicDescription& format, std::uint32_t frameCapacity);

    AudioStreamBasicDescription format_;
    std::vector<float> samples_;
    AudioBuffer buffer_;
    AudioBufferList list_;
};

}  // namespace parlo
