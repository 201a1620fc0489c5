#pragma once

#include "audio/AudioHardware.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace parlo {

// A failure of audio capture: a domain, a code and the description the user sees (what()).
class AudioError : public std::runtime_error {
public:
    static constexpr const char* recorderDomain = "Dorvik.AudioRecorder";
    static constexpr const char* statusDomain = "NSOSStatusErrorDomain";

    AudioError(std::string domain, long long code, const std::string& description);

    // A failed hardware call: "<operation> failed: <cause> (status: <status>)". Without a cause
    // the words come from describe().
    static AudioError failedOperation(const std::string& operation, OSStatus status, const std::string& cause = {});
    // A status-domain error without a text of its own.
    static AudioError status(OSStatus status);
    // The cause of a status of the hardware layer's own, in words ("unknown error" for others).
    static std::string describe(OSStatus status);
    static AudioError componentUnavailable();  // code 1
    static AudioError noAudioDelivered();      // code 2
    static AudioError deviceNotSelected();     // code 3
    static AudioError diskFull(const std::filesystem::path& folder);  // code 4
    bool isDiskFull() const { return domain_ == recorderDomain && code_ == 4; }
    static AudioError microphoneGone();  // code 5
    bool isMicrophoneGone() const { return domain_ == recorderDomain && code_ == 5; }

    const std::string& domain() const { return domain_; }
    long long code() const { return code_; }

private:
    std::string domain_;
    long long code_;
};

// Passes a status of 0; raises failedOperation for anything else.
void check(OSStatus status, const char* operation);
// The same, with the cause in the backend's own words where it has them.
void check(const AudioHardware& hardware, OSStatus status, const char* operation);

}  // namespace parlo
