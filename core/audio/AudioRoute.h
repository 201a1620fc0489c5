#pragma once

#include "audio/AudioHardware.h"

namespace parlo {

// The devices one capture unit is built for.
struct AudioRoute {
    AudioObjectID inputDeviceID = kAudioObjectUnknown;
    AudioObjectID outputDeviceID = kAudioObjectUnknown;  // drives the voice-processing unit only
    AudioObjectID defaultInputDeviceID = kAudioObjectUnknown;
    bool inputPicked = false;  // the user chose the input rather than the system's default

    friend bool operator==(const AudioRoute&, const AudioRoute&) = default;
};

}  // namespace parlo
