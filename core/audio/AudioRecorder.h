#pragma once

#include "audio/AudioCaptureUnit.h"
#include "audio/AudioHardware.h"
#include "platform/SerialQueue.h"

#include <filesystem>
#include <memory>
#include <optional>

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
    void startRecording(const std::filesystem::path& path);  // raises AudioError; ignored while recording
    std::optional<std::filesystem::path> stopRecording();   // none when nothing usable was recorded
    void teardown();                                        // keeps the partial file

    const SerialQueue& queue() const { return queue_; }

private:
    void configuredCapture();

    AudioHardware& hardware_;
    SerialQueue queue_{queueLabel};
    std::unique_ptr<AudioCaptureUnit> capture_;
    std::optional<std::filesystem::path> currentOutputURL_;
    std::optional<AudioObjectID> selectedDeviceID_;
    bool selectedVoiceProcessing_ = false;
};

}  // namespace parlo
