#pragma once

#include "audio/AudioHardware.h"

#include <cstdint>
#include <optional>

namespace parlo {

// How sound-server objects appear as audio object ids. Sources are devices (index +
// kAudioObjectFirstDeviceID), each with one input stream; sinks (the voice-processing unit's output
// side) and the streams live in ranges of their own so that no two objects share an id.
struct PulseObjectIds {
    static constexpr std::uint32_t kStreamBase = 0x20000000;
    static constexpr std::uint32_t kSinkBase = 0x40000000;

    static constexpr AudioObjectID source(std::uint32_t index) { return index + kAudioObjectFirstDeviceID; }
    static constexpr AudioObjectID sourceStream(std::uint32_t index) { return index + kStreamBase; }
    static constexpr AudioObjectID sink(std::uint32_t index) { return index + kSinkBase; }

    static constexpr std::optional<std::uint32_t> sourceIndex(AudioObjectID id) {
        if (id >= kAudioObjectFirstDeviceID && id < kStreamBase) return id - kAudioObjectFirstDeviceID;
        return std::nullopt;
    }
    static constexpr std::optional<std::uint32_t> streamSourceIndex(AudioObjectID id) {
        if (id >= kStreamBase && id < kSinkBase) return id - kStreamBase;
        return std::nullopt;
    }
    static constexpr std::optional<std::uint32_t> sinkIndex(AudioObjectID id) {
        if (id >= kSinkBase) return id - kSinkBase;
        return std::nullopt;
    }
};

}  // namespace parlo
