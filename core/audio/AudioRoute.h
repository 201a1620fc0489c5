#pragma once

#include "audio/AudioHardware.h"

namespace parlo {

// The devices one capture unit is built for.
struct AudioRoute {
    AudioObjectID inputDeviceID = kAudioObjectUnknown;
    AudioObjectID outputDeviceID = kAudioObjectUnknown;  // drives the voice-processing unit only
    AudioObjectID defaultInputDeviceID = kAudioObjectUnknown;

    friend bool operator==(const AudioRoute&, const AudioRoute&) = default;
};

}  // namespace parlo
