#pragma once

#include "audio/AudioCaptureUnit.h"
#include "audio/AudioHardware.h"
#include "ports/SerialQueue.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace parlo {

// Records the microphone into a file the caller chooses. Every state change runs on one serial
// queue; each recording gets a fresh capture unit, so device and setting changes (and changes of
// the system's default devices) take effect at the next recording. The hardware outlives the
// recorder.
class AudioRecorder {
public:
    static constexpr const char* queueLabel = "Dorvik.AudioRecorder";

    explicit AudioRecorder(AudioHardware& hardware);
    ~AudioRecorder();  // waits for queued work, then releases the unit
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Asynchronous: queued and returning at once. Queued before a start, they apply to that recording.
    void setPreferredDeviceID(std::optional<AudioObjectID> deviceID);  // none: the system default input
    void setVoiceProcessingEnabled(bool enabled);
    void prepare();  // drops an idle unit so the next recording uses the current settings

    // Synchronous: block until done on the queue. Never call them from a block on the queue.
    // Raises AudioError; ignored while recording. After a take lost its microphone, the server's
    // fallback to a monitor is refused (AudioError::microphoneGone) until that microphone is back or
    // a take starts on another one: what the computer plays is never taken for the user's voice.
    void startRecording(const std::filesystem::path& path);
    // None when nothing usable was recorded. Raises AudioError::diskFull when the disk filled up,
    // leaving the file with what fitted.
    std::optional<std::filesystem::path> stopRecording();
    void teardown();                                        // keeps the partial file
    // After stopRecording: the take ended early because its microphone went away.
    bool lastTakeLostMicrophone() const { return lastTakeLostMicrophone_; }

    const SerialQueue& queue() const { return queue_; }

private:
    AudioObjectID configuredCapture();  // the input it routes to
    void refuseFallbackMonitor(AudioObjectID input) const;
    void rememberMicrophone(AudioObjectID input);
    void noteLostMicrophone();

    AudioHardware& hardware_;
    SerialQueue queue_{queueLabel};
    std::unique_ptr<AudioCaptureUnit> capture_;
    std::optional<std::filesystem::path> currentOutputURL_;
    std::optional<AudioObjectID> selectedDeviceID_;
    bool selectedVoiceProcessing_ = false;
    std::optional<std::string> takeMicrophoneUID_;  // the microphone the running take started on
    std::optional<std::string> takeSourceUID_;      // the source, microphone or monitor, it started on
    std::optional<std::string> lostMicrophoneUID_;  // one that went away during a take
    bool lastTakeLostMicrophone_ = false;  // set on the queue inside the caller's sync
};

}  // namespace parlo
