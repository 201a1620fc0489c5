#pragma once

#include "audio/AudioHardware.h"
#include "linux/audio/PulseConnection.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace parlo {

// The audio hardware layer over a PulseAudio server (PipeWire's pulse server works the same).
// The component is the server connection, made when a component is looked up and made again
// after the server went away; a unit is one record stream (PulseCaptureUnit); the file writer is
// WavFileWriter. Devices are the server's sources, with ids as PulseObjectIds lays out: a monitor
// of an output reports a playback stream, so it is no microphone, but it can still be recorded
// when it is the default source.
class PulseAudioHardware : public AudioHardware {
public:
    explicit PulseAudioHardware(std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(2000));
    ~PulseAudioHardware() override;

    OSStatus audioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::uint32_t* outDataSize) override;
    OSStatus audioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        std::uint32_t* ioDataSize, void* outData) override;
    OSStatus audioObjectGetPropertyString(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          std::optional<std::string>* outValue) override;

    AudioComponent audioComponentFindNext(AudioComponent previous, const AudioComponentDescription& description) override;
    OSStatus audioComponentInstanceNew(AudioComponent component, AudioUnit* outInstance) override;
    OSStatus audioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                  AudioUnitElement element, const void* data, std::uint32_t dataSize) override;
    OSStatus audioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                  AudioUnitElement element, void* outData, std::uint32_t* ioDataSize) override;
    OSStatus audioUnitInitialize(AudioUnit unit) override;
    OSStatus audioOutputUnitStart(AudioUnit unit) override;
    OSStatus audioOutputUnitStop(AudioUnit unit) override;
    OSStatus audioUnitUninitialize(AudioUnit unit) override;
    OSStatus audioComponentInstanceDispose(AudioUnit unit) override;
    OSStatus audioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                             const AudioTimeStamp* inTimeStamp, std::uint32_t inOutputBusNumber,
                             std::uint32_t inNumberFrames, AudioBufferList* ioData) override;

    OSStatus extAudioFileWriteAsync(ExtAudioFileRef file, std::uint32_t inNumberFrames,
                                    const AudioBufferList* ioData) override;
    OSStatus extAudioFileCreateWithURL(const std::filesystem::path& path, AudioFileTypeID fileType,
                                       const AudioStreamBasicDescription& format, std::uint32_t flags,
                                       ExtAudioFileRef* outFile) override;
    OSStatus extAudioFileSetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property, std::uint32_t dataSize,
                                     const void* data) override;
    OSStatus extAudioFileDispose(ExtAudioFileRef file) override;
    std::string statusDescription(OSStatus status) const override;
    bool statusMeansDiskFull(OSStatus status) const override;

private:
    // The live connection, connecting first when there is none or the old one died; null when the
    // server cannot be reached.
    std::shared_ptr<PulseConnection> connection();

    std::chrono::milliseconds connectTimeout_;
    std::mutex mutex_;
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace parlo
