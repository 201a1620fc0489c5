/*
 * Finds the devices that can record a voice and maps a configured device to one of them, reading
 * every fact fresh from AudioHardware on each call. The small readers at the top turn each
 * property read into a value, an empty vector or nullopt, so a failed read never raises.
 * listInputDevices builds each device's input and output stream terminal types with
 * streamTerminalTypes, judges them in hasRecordingInput, then filters by transport type and name.
 * resolveConfiguredDeviceID and isOutputMonitor build on the same enumeration and terminal types.
 */
#include "audio/AudioDeviceManager.h"

#include <algorithm>

namespace parlo {

namespace {

// nullopt when the read fails or copies fewer than four bytes, since the backend sets size to the
// bytes it really copied.
std::optional<std::uint32_t> readUInt32(AudioHardware& hardware, AudioObjectID object,
                                        AudioObjectPropertySelector selector,
                                        AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    if (hardware.audioObjectGetPropertyData(object, address, &size, &value) != 0 || size != sizeof value)
        return std::nullopt;
    return value;
}

// An array of 32-bit ids; empty when the size or the data cannot be read.
std::vector<std::uint32_t> readIDs(AudioHardware& hardware, AudioObjectID object, AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope) {
    AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    std::uint32_t size = 0;
    if (hardware.audioObjectGetPropertyDataSize(object, address, &size) != 0 || size == 0) return {};
    // Rounds down to whole ids: a reported size of 10 bytes gives 2 ids and an 8-byte request.
    std::vector<std::uint32_t> ids(size / sizeof(std::uint32_t));
    size = static_cast<std::uint32_t>(ids.size() * sizeof(std::uint32_t));
    if (hardware.audioObjectGetPropertyData(object, address, &size, ids.data()) != 0) return {};
    // Trims to the ids really copied, so a list that shrank between the two reads keeps no
    // zero-filled tail.
    ids.resize(std::min<std::size_t>(ids.size(), size / sizeof(std::uint32_t)));
    return ids;
}

std::optional<std::string> readString(AudioHardware& hardware, AudioObjectID object,
                                      AudioObjectPropertySelector selector) {
    std::optional<std::string> value;
    AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    // A status of 0 with no string still yields nullopt, because value stays empty.
    if (hardware.audioObjectGetPropertyString(object, address, &value) != 0) return std::nullopt;
    return value;
}

bool isPlaybackTerminalType(std::uint32_t type) {
    // Masking the low three bits accepts the USB output terminals 0x0300 to 0x0307: 0x0305 & ~7 is
    // 0x0300.
    return (type & ~std::uint32_t{7}) == kAudioStreamTerminalTypeUSBOutputUndefined ||
           type == kAudioStreamTerminalTypeSpeaker || type == kAudioStreamTerminalTypeHeadphones ||
           type == kAudioStreamTerminalTypeLFESpeaker || type == kAudioStreamTerminalTypeReceiverSpeaker;
}

}  // namespace

std::vector<std::optional<std::uint32_t>> AudioDeviceManager::streamTerminalTypes(AudioHardware& hardware,
                                                                                  AudioObjectID deviceID,
                                                                                  AudioObjectPropertyScope scope) {
    // One entry per stream, in stream order; nullopt marks a stream whose type could not be read,
    // and a device with no streams in the scope gives an empty vector.
    std::vector<std::optional<std::uint32_t>> types;
    for (AudioObjectID stream : readIDs(hardware, deviceID, kAudioDevicePropertyStreams, scope))
        types.push_back(readUInt32(hardware, stream, kAudioStreamPropertyTerminalType));
    return types;
}

bool AudioDeviceManager::hasRecordingInput(const std::vector<std::optional<std::uint32_t>>& inputTerminalTypes,
                                           const std::vector<std::optional<std::uint32_t>>& outputTerminalTypes,
                                           std::optional<std::uint32_t> transportType) {
    // The first input stream that counts as a microphone decides; a device with no input streams
    // gives false.
    for (const auto& type : inputTerminalTypes) {
        if (!type) return true;  // unreadable: give the device the benefit of the doubt
        if (isPlaybackTerminalType(*type)) continue;
        // Built-in speakers may expose an input of unknown type (their echo reference); it is a
        // microphone only when the device plays nothing.
        if (*type == kAudioStreamTerminalTypeUnknown && transportType == kAudioDeviceTransportTypeBuiltIn) {
            // Example: built-in speakers with an input of type 0 and an output of "spkr" skip that
            // input, so they are not listed unless another input counts.
            bool playsSound = std::any_of(outputTerminalTypes.begin(), outputTerminalTypes.end(),
                                          [](const auto& t) { return t && isPlaybackTerminalType(*t); });
            if (playsSound) continue;
        }
        return true;
    }
    return false;
}

std::vector<AudioInputDevice> AudioDeviceManager::listInputDevices(AudioHardware& hardware) {
    // An unreadable default leaves kAudioObjectUnknown, which matches no listed device because
    // device ids start at kAudioObjectFirstDeviceID.
    AudioObjectID defaultInput =
        readUInt32(hardware, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice)
            .value_or(kAudioObjectUnknown);
    std::vector<AudioInputDevice> devices;
    for (AudioObjectID id : readIDs(hardware, kAudioObjectSystemObject, kAudioHardwarePropertyDevices,
                                    kAudioObjectPropertyScopeGlobal)) {
        auto inputTypes = streamTerminalTypes(hardware, id, kAudioObjectPropertyScopeInput);
        auto outputTypes = streamTerminalTypes(hardware, id, kAudioObjectPropertyScopeOutput);
        auto transport = readUInt32(hardware, id, kAudioDevicePropertyTransportType);
        if (!hasRecordingInput(inputTypes, outputTypes, transport)) continue;
        transport = readUInt32(hardware, id, kAudioDevicePropertyTransportType);
        if (transport == kAudioDeviceTransportTypeAggregate || transport == kAudioDeviceTransportTypeVirtual) continue;
        auto name = readString(hardware, id, kAudioObjectPropertyName);
        // A device without a readable name is dropped; a missing UID only leaves the entry's uid
        // empty.
        if (!name) continue;
        devices.push_back(AudioInputDevice{id, readString(hardware, id, kAudioDevicePropertyDeviceUID), *name,
                                           id == defaultInput});
    }
    return devices;
}

std::optional<AudioObjectID> AudioDeviceManager::resolveConfiguredDeviceID(AudioHardware& hardware,
                                                                          const std::optional<std::string>& uid,
                                                                          std::optional<AudioObjectID> legacyID) {
    // The legacy id is used only when no UID is configured; it is returned as given, without
    // checking it against the device list.
    if (!uid) return legacyID;
    // Enumerates every device on each call. A listed device with no UID never matches, because uid
    // is engaged here.
    for (const auto& device : listInputDevices(hardware))
        if (device.uid == uid) return device.id;
    // A configured UID that no current input device carries yields nullopt, not the legacy id.
    return std::nullopt;
}

bool AudioDeviceManager::isOutputMonitor(AudioHardware& hardware, AudioObjectID deviceID) {
    const auto types = streamTerminalTypes(hardware, deviceID, kAudioObjectPropertyScopeInput);
    // An unreadable stream type makes the answer false, as does a device with no input streams.
    return !types.empty() &&
           std::all_of(types.begin(), types.end(), [](const auto& type) { return type && isPlaybackTerminalType(*type); });
}

std::optional<std::string> AudioDeviceManager::getDeviceUID(AudioHardware& hardware, AudioObjectID deviceID) {
    // nullopt both when the read fails and when the device reports no UID.
    return readString(hardware, deviceID, kAudioDevicePropertyDeviceUID);
}

}  // namespace parlo
