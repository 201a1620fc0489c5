#include "audio/AudioRecorder.h"

#include "audio/AudioDeviceManager.h"
#include "audio/AudioError.h"
#include "text/Diagnostics.h"

#include <exception>
#include <string>
#include <system_error>

namespace parlo {

namespace {

AudioObjectID readSystemDevice(AudioHardware& hardware, AudioObjectPropertySelector selector) {
    AudioObjectID device = kAudioObjectUnknown;
    std::uint32_t size = sizeof device;
    AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    if (hardware.audioObjectGetPropertyData(kAudioObjectSystemObject, address, &size, &device) != 0 ||
        size != sizeof device)
        return kAudioObjectUnknown;
    return device;
}

std::string wholeMillisecondsSince(std::uint64_t start, std::uint64_t now) {
    return std::to_string((now > start ? now - start : 0) / 1'000'000);
}

}  // namespace

AudioRecorder::AudioRecorder(AudioHardware& hardware) : hardware_(hardware) {}

AudioRecorder::~AudioRecorder() {
    // The queue is first in, first out: this runs after everything queued before, and the unit is
    // released on the queue like every other state change.
    queue_.sync([this] {
        capture_.reset();
        currentOutputURL_.reset();
    });
}

void AudioRecorder::setPreferredDeviceID(std::optional<AudioObjectID> deviceID) {
    queue_.async([this, deviceID] { selectedDeviceID_ = deviceID; });
}

void AudioRecorder::setVoiceProcessingEnabled(bool enabled) {
    queue_.async([this, enabled] { selectedVoiceProcessing_ = enabled; });
}

void AudioRecorder::prepare() {
    queue_.async([this] {
        if (!currentOutputURL_) capture_.reset();
    });
}

AudioObjectID AudioRecorder::configuredCapture() {
    AudioObjectID defaultInput = readSystemDevice(hardware_, kAudioHardwarePropertyDefaultInputDevice);
    AudioObjectID defaultOutput = readSystemDevice(hardware_, kAudioHardwarePropertyDefaultOutputDevice);
    AudioObjectID input = selectedDeviceID_.value_or(defaultInput);
    capture_.reset();
    refuseFallbackMonitor(input);
    std::uint64_t startedAt = hardware_.uptimeNanoseconds();
    bool voiceProcessing = selectedVoiceProcessing_ && hardware_.voiceProcessingAvailable();
    capture_ = std::make_unique<AudioCaptureUnit>(
        hardware_, AudioRoute{input, defaultOutput, defaultInput, selectedDeviceID_.has_value()}, voiceProcessing);
    Diagnostics::printLine("Audio setup: " + wholeMillisecondsSince(startedAt, hardware_.uptimeNanoseconds()) +
                           " ms; input=" + std::to_string(input) + ", output=" + std::to_string(defaultOutput));
    return input;
}

// Refused only after a take lost its microphone, so nothing is read at an ordinary start.
void AudioRecorder::refuseFallbackMonitor(AudioObjectID input) const {
    if (!lostMicrophoneUID_) return;
    if (!AudioDeviceManager::isOutputMonitor(hardware_, input)) return;
    if (AudioDeviceManager::resolveConfiguredDeviceID(hardware_, lostMicrophoneUID_, std::nullopt)) return;
    throw AudioError::microphoneGone();
}

// Only a device the microphone list shows counts: a read that fails on a busy server must never
// make a monitor the microphone whose absence refuses later takes.
void AudioRecorder::rememberMicrophone(AudioObjectID input) {
    takeMicrophoneUID_.reset();
    const std::optional<std::string> uid = AudioDeviceManager::getDeviceUID(hardware_, input);
    takeSourceUID_ = uid;
    if (!uid || AudioDeviceManager::resolveConfiguredDeviceID(hardware_, uid, std::nullopt) != input) return;
    takeMicrophoneUID_ = uid;
    lostMicrophoneUID_.reset();
}

void AudioRecorder::noteLostMicrophone() {
    if (takeMicrophoneUID_ && !AudioDeviceManager::resolveConfiguredDeviceID(hardware_, takeMicrophoneUID_, std::nullopt))
        lostMicrophoneUID_ = takeMicrophoneUID_;
    // A take on a monitor nobody picked that ended when its output went away: the next take must
    // not record the monitor the server offers instead.
    else if (!takeMicrophoneUID_ && lastTakeLostMicrophone_ && takeSourceUID_)
        lostMicrophoneUID_ = takeSourceUID_;
    takeMicrophoneUID_.reset();
    takeSourceUID_.reset();
}

void AudioRecorder::startRecording(const std::filesystem::path& path) {
    std::uint64_t requestedAt = hardware_.uptimeNanoseconds();
    queue_.sync([&] {
        if (currentOutputURL_) return;
        AudioObjectID input = kAudioObjectUnknown;
        try {
            input = configuredCapture();
            capture_->start(path, requestedAt);
        } catch (...) {
            capture_.reset();
            throw;
        }
        currentOutputURL_ = path;
        Diagnostics::printLine("Microphone ready in " +
                               wholeMillisecondsSince(requestedAt, hardware_.uptimeNanoseconds()) +
                               " ms (voice processing: " + (capture_->voiceProcessing() ? "true" : "false") + ")");
        // Off the caller's wait: the reads take a few trips to the sound server.
        queue_.async([this, input] { rememberMicrophone(input); });
    });
}

std::optional<std::filesystem::path> AudioRecorder::stopRecording() {
    std::optional<std::filesystem::path> result;
    std::optional<AudioError> diskFull;
    queue_.sync([&] {
        lastTakeLostMicrophone_ = false;
        if (!currentOutputURL_) return;
        std::filesystem::path recording = std::move(*currentOutputURL_);
        currentOutputURL_.reset();
        if (capture_) {
            // Queued behind the stop, off the caller's wait, and ahead of the next start.
            queue_.async([this] { noteLostMicrophone(); });
            try {
                capture_->stop();
                lastTakeLostMicrophone_ = capture_->lostMicrophone();
            } catch (const std::exception& error) {
                lastTakeLostMicrophone_ = capture_->lostMicrophone();
                capture_.reset();
                if (const auto* audio = dynamic_cast<const AudioError*>(&error); audio && audio->isDiskFull()) {
                    diskFull = *audio;
                    return;
                }
                std::error_code ignored;
                std::filesystem::remove(recording, ignored);
                Diagnostics::printLine(std::string("Recording failed: ") + error.what());
                return;
            }
        }
        capture_.reset();
        result = std::move(recording);
    });
    if (diskFull) throw *diskFull;
    return result;
}

void AudioRecorder::teardown() {
    queue_.sync([this] {
        capture_.reset();
        currentOutputURL_.reset();
    });
}

}  // namespace parlo
