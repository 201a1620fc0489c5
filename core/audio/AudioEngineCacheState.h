#pragma once

#include "audio/AudioHardware.h"

namespace parlo {

struct AudioEngineCacheState {
    // The devices one capture unit is built for.
    struct Route {
        AudioObjectID inputDeviceID = kAudioObjectUnknown;
        AudioObjectID outputDeviceID = kAudioObjectUnknown;  // drives the voice-processing unit only
        AudioObjectID defaultInputDeviceID = kAudioObjectUnknown;

        friend bool operator==(const Route&, const Route&) = default;
    };
};

}  // namespace parlo
