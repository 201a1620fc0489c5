#pragma once

#include "audio/AudioHardware.h"

#include <optional>
#include <string>

namespace parlo {

// A device that can record the user's voice, as offered in the microphone menu.
struct AudioInputDevice {
    AudioObjectID id = kAudioObjectUnknown;
    std::optional<std::string> uid;  // none when it cannot be read
    std::string name;
    bool isDefault = false;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

}  // namespace parlo
