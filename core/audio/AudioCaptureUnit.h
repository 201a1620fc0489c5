#pragma once

#include "audio/AudioCaptureRenderState.h"
#include "audio/AudioRoute.h"
#include "audio/AudioHardware.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace parlo {

// One hardware input unit that writes the microphone into a 16 kHz mono 16-bit PCM WAV file. Built
// for one route, used for one recording, then released. Every operation runs on the recorder's
// queue; only the input callback runs elsewhere (the hardware's capture thread).
class AudioCaptureUnit {
public:
    // Builds, configures and checks the unit; raises AudioError after releasing what was set up.
    AudioCaptureUnit(AudioHardware& hardware, const AudioRoute& route, bool voiceProcessing);
    ~AudioCaptureUnit();  // close()
    AudioCaptureUnit(const AudioCaptureUnit&) = delete;
    AudioCaptureUnit& operator=(const AudioCaptureUnit&) = delete;

    // Creates the file (replacing one already there) and starts the microphone. On failure the unit
    // is closed and the file deleted.
    void start(const std::filesystem::path& path, std::uint64_t requestedAt);
    // Stops the microphone and completes the file. Raises when anything went wrong during the
    // recording or nothing was recorded; the caller deletes the file then, except after
    // AudioError::diskFull, when it holds what fitted on the disk.
    void stop();

    bool voiceProcessing() const { return voiceProcessing_; }
    // After stop(): the take ended early because its microphone went away.
    bool lostMicrophone() const { return lostMicrophone_; }
    bool cleanupFailed() const { return cleanupFailed_; }
    // The format the input callback hands to the file writer.
    const AudioStreamBasicDescription& captureFormat() const { return captureFormat_; }

    // The WAV format of every recording.
    static AudioStreamBasicDescription recordingFileFormat();

private:
    void configure(const AudioRoute& route);
    void verifyDevice(AudioObjectID device, AudioUnitElement bus);
    // A file status that says the disk is full becomes that error, naming the file's folder.
    void checkFile(OSStatus status, const char* operation) const;
    void close();
    AudioUnit requireUnit() const;

    AudioHardware& hardware_;
    AudioUnit unit_ = nullptr;
    std::shared_ptr<AudioCaptureRenderState> renderState_;
    std::shared_ptr<AudioCaptureRenderState> callbackContext_;
    bool cleanupFailed_ = false;
    bool lostMicrophone_ = false;
    const bool voiceProcessing_;
    AudioStreamBasicDescription captureFormat_;
    std::filesystem::path path_;
};

}  // namespace parlo
