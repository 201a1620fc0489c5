#include "audio/AudioError.h"

#include "config/PlatformTerms.h"

namespace parlo {

AudioError::AudioError(std::string domain, long long code, const std::string& description)
    : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

AudioError AudioError::failedOperation(const std::string& operation, OSStatus status) {
    return AudioError(statusDomain, status, operation + " failed (status: " + std::to_string(status) + ")");
}

AudioError AudioError::status(OSStatus status) {
    return AudioError(statusDomain, status,
                      "The operation could not be completed (status: " + std::to_string(status) + ")");
}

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

void check(OSStatus status, const char* operation) {
    if (status != 0) throw AudioError::failedOperation(operation, status);
}

}  // namespace parlo
