#pragma once

#include "audio/AudioHardware.h"

#include <cstdint>
#include <string>

namespace parlo {

// Statuses of the PulseAudio backend. Sound-server error numbers and the file writer's errno values
// are both small positive numbers, so server errors live in a range of their own; the words for
// each come from the server library and the C library.
struct PulseStatus {
    static constexpr OSStatus kServerErrorBase = 0x70610000;  // 'pa' in the top half
    static constexpr OSStatus kNotRunning = static_cast<OSStatus>(fourCharCode("stop"));
    static constexpr OSStatus kUnsupportedDataFormat = static_cast<OSStatus>(fourCharCode("fmt?"));
    static constexpr OSStatus kUnsupportedFileType = static_cast<OSStatus>(fourCharCode("typ?"));
    static constexpr OSStatus kInstanceInvalidated = -66749;

    static constexpr OSStatus fromServerError(int error) { return kServerErrorBase | (error & 0xFFFF); }
    static constexpr bool isServerError(OSStatus status) { return (status & ~0xFFFF) == kServerErrorBase; }
    // The cause in words, or empty for a status of the hardware layer's own.
    static std::string describe(OSStatus status);
};

}  // namespace parlo
