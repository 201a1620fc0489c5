/*
 * Builds AudioError values in two domains: the status domain, whose code is the OSStatus and whose
 * text comes from the backend's cause or from describe, and the recorder domain, whose fixed codes
 * 1 to 5 are what isDiskFull and isMicrophoneGone test. The two check overloads turn any non-zero
 * status into a thrown failedOperation. Some recorder texts come from PlatformTerms::current().
 */
#include "audio/AudioError.h"

#include "identity/PlatformTerms.h"

namespace parlo {

// The description goes to std::runtime_error, so what() returns it.
AudioError::AudioError(std::string domain, long long code, const std::string& description)
    : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

AudioError AudioError::failedOperation(const std::string& operation, OSStatus status, const std::string& cause) {
    // An empty cause falls back to describe: operation "Init" with -10875 gives "Init failed: the
    // audio capture could not be set up (status: -10875)".
    return AudioError(statusDomain, status,
                      operation + " failed: " + (cause.empty() ? describe(status) : cause) + " (status: " +
                          std::to_string(status) + ")");
}

AudioError AudioError::status(OSStatus status) {
    return AudioError(statusDomain, status,
                      "The operation could not be completed: " + describe(status) + " (status: " +
                          std::to_string(status) + ")");
}

std::string AudioError::describe(OSStatus status) {
    switch (status) {
    case kAudioUnitErr_Uninitialized: return "the audio capture is not set up";
    case kAudioUnitErr_FormatNotSupported: return "the audio format is not supported";
    case kAudioUnitErr_TooManyFramesToProcess: return "the microphone delivered more audio than the buffer holds";
    case kAudioUnitErr_FailedInitialization: return "the audio capture could not be set up";
    case kAudioUnitErr_InvalidProperty: return "the audio capture has no such setting";
    case kAudioUnitErr_InvalidPropertyValue: return "the audio capture refused the setting";
    case kAudioHardwareUnknownPropertyError: return "the device has no such property";
    case kAudioHardwareBadObjectError: return "the device does not exist";
    case kAudioFileUnspecifiedError: return "the recording file could not be written";
    case -50: return "invalid parameter";
    default: return "unknown error";
    }
}

// The codes 1 to 5 in these factories must stay in step with the code tests in isDiskFull and
// isMicrophoneGone.
AudioError AudioError::componentUnavailable() {
    return AudioError(recorderDomain, 1, PlatformTerms::current().audioComponentUnavailable);
}

AudioError AudioError::noAudioDelivered() {
    return AudioError(recorderDomain, 2,
                      "The microphone did not deliver audio. Check the selected input device.");
}

AudioError AudioError::deviceNotSelected() {
    return AudioError(recorderDomain, 3, PlatformTerms::current().audioDeviceNotSelected);
}

// The folder's path is placed into the text, so the user sees which disk to clear.
AudioError AudioError::diskFull(const std::filesystem::path& folder) {
    return AudioError(recorderDomain, 4,
                      "No space left on the disk that holds " + folder.string() +
                          ". Free some space there, then dictate again.");
}

AudioError AudioError::microphoneGone() {
    return AudioError(recorderDomain, 5,
                      "The microphone is gone, and what is left records only the computer's own sound. "
                      "Connect the microphone again or choose another one in Settings.");
}

void check(OSStatus status, const char* operation) {
    if (status != 0) throw AudioError::failedOperation(operation, status);
}

void check(const AudioHardware& hardware, OSStatus status, const char* operation) {
    // A backend that has no words of its own returns an empty string, and failedOperation then
    // uses describe.
    if (status != 0) throw AudioError::failedOperation(operation, status, hardware.statusDescription(status));
}

}  // namespace parlo
