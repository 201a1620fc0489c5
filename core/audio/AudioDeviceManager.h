#pragma once

#include "audio/AudioHardware.h"
#include "audio/AudioInputDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace parlo {

// Which devices can record the user's voice, and which one the configuration means. Nothing is
// cached and nothing raises: a failed hardware read drops the stream type, the device or the answer.
class AudioDeviceManager {
public:
    AudioDeviceManager() = delete;

    // In the order the hardware lists its devices.
    static std::vector<AudioInputDevice> listInputDevices(AudioHardware& hardware);
    // With a UID configured only a device carrying it counts; the legacy ID is for configurations
    // written before UIDs were stored.
    static std::optional<AudioObjectID> resolveConfiguredDeviceID(AudioHardware& hardware,
                                                                  const std::optional<std::string>& uid,
                                                                  std::optional<AudioObjectID> legacyID);
    static std::optional<std::string> getDeviceUID(AudioHardware& hardware, AudioObjectID deviceID);
    // Whether the device only plays back what an output plays (a monitor), rather than record a voice.
    static bool isOutputMonitor(AudioHardware& hardware, AudioObjectID deviceID);

private:
    static std::vector<std::optional<std::uint32_t>> streamTerminalTypes(AudioHardware& hardware,
                                                                         AudioObjectID deviceID,
                                                                         AudioObjectPropertyScope scope);
    static bool hasRecordingInput(const std::vector<std::optional<std::uint32_t>>& inputTerminalTypes,
                                  const std::vector<std::optional<std::uint32_t>>& outputTerminalTypes,
                                  std::optional<std::uint32_t> transportType);
};

}  // namespace parlo
