#pragma once

#include "audio/AudioHardware.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlo::test {

// A scripted audio hardware layer. It logs every unit and file call as a short line
// ("set 2003 1 1 = 1", "get 8 1 1", "initialize", "createFile", "write 0", ...), fails the call
// whose key (the line up to " = ") was given to failOn, and lets the test play the capture thread
// with deliver(). Device properties come from a plain list of devices.
class FakeAudioHardware : public AudioHardware {
public:
    struct Device {
        AudioObjectID id = 0;
        std::optional<std::string> uid;                 // none: no string
        std::optional<std::string> name;                // none: the read fails
        std::optional<std::uint32_t> transportType;     // none: the read fails
        std::vector<std::optional<std::uint32_t>> inputTerminalTypes;   // none: that stream's read fails
        std::vector<std::optional<std::uint32_t>> outputTerminalTypes;
        bool streamListFails = false;
    };

    struct File {
        std::filesystem::path path;
        AudioStreamBasicDescription format;
        std::optional<AudioStreamBasicDescription> clientFormat;
        std::uint64_t framesWritten = 0;
        std::vector<float> samples;
        bool prepared = false;
        bool disposed = false;
    };

    FakeAudioHardware();
    ~FakeAudioHardware() override;

    // --- script (set before use) ---
    std::vector<Device> devices;
    std::optional<AudioObjectID> defaultInputDevice;   // none: the read fails
    std::optional<AudioObjectID> defaultOutputDevice;  // none: the read fails
    bool deviceListFails = false;
    bool halAvailable = true;
    bool vpioAvailable = true;
    bool newReturnsNoUnit = false;
    bool createReturnsNoFile = false;
    double microphoneSampleRate = 48000;
    std::uint32_t maxFramesPerSlice = 512;
    bool takeLostMicrophone = false;  // what the unit says of each take after its stop
    std::optional<AudioObjectID> substituteDevice;  // read back as CurrentDevice instead of what was set
    bool voiceProcessingSupported = true;
    bool duckingSupported = true;
    float sampleValue = 0.25f;  // what render delivers
    // The file on disk as the real writer leaves it while a take goes on (44-byte header, then
    // 16-bit samples as they come, the header completed at the end), for what reads a take
    // still being recorded. Otherwise the file holds "RIFF" and the floats, written at the end.
    bool writesGrowingPcm16 = false;
    std::optional<OSStatus> diskFullStatus;  // the file status that means a full disk
    // Runs after each logged call is recorded, on the caller's thread (to block or observe it).
    std::function<void(const std::string& call)> onCall;

    void failOn(const std::string& call, OSStatus status);
    void clearFailures();
    void setUptime(std::uint64_t nanoseconds) { now_ = nanoseconds; }
    void advanceMilliseconds(std::uint64_t ms) { now_ += ms * 1'000'000; }

    // --- playing the capture thread ---
    // Calls the running unit's input callback for one slice; returns its status, or -1 when no unit
    // runs (the hardware would not call back then).
    OSStatus deliver(std::uint32_t frames);
    // Asks the running unit's output side for one slice, as the voice-processing unit's playback
    // would; -1 when there is none.
    OSStatus renderOutput(std::vector<float>& samples, AudioUnitRenderActionFlags& flags);

    // --- observations ---
    std::vector<std::string> calls() const;
    void clearCalls();
    int propertyReads() const { return propertyReads_; }  // audioObject... calls
    int liveUnits() const;     // created and not successfully disposed
    int runningUnits() const;
    int openFiles() const;     // created and not disposed
    std::vector<File> files() const;
    bool lastUnitWasVoiceProcessing() const;

    // --- AudioHardware ---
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
    bool voiceProcessingAvailable() const override { return voiceProcessingSupported; }
    bool otherAudioDuckingAvailable() const override { return duckingSupported; }
    std::uint64_t uptimeNanoseconds() const override { return now_; }
    bool statusMeansDiskFull(OSStatus status) const override { return diskFullStatus == status; }

    // Stream ids of the fake devices: device id * 100 + 1 + index, outputs from + 50.
    static AudioObjectID inputStreamID(AudioObjectID device, std::size_t index) {
        return device * 100 + 1 + static_cast<AudioObjectID>(index);
    }
    static AudioObjectID outputStreamID(AudioObjectID device, std::size_t index) {
        return device * 100 + 51 + static_cast<AudioObjectID>(index);
    }

private:
    struct Unit {
        bool voiceProcessing = false;
        std::map<AudioUnitElement, AudioObjectID> currentDevice;
        AURenderCallbackStruct inputCallback;
        AURenderCallbackStruct renderCallback;
        std::optional<AudioStreamBasicDescription> captureFormat;
        bool initialized = false;
        bool running = false;
        bool disposed = false;
    };

    // Logs the call and answers the scripted status for its key (0 when none).
    OSStatus record(const std::string& key, const std::string& detail = {});
    Unit* unitFor(AudioUnit unit);
    File* fileFor(ExtAudioFileRef file);
    const Device* device(AudioObjectID id) const;

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, OSStatus> failures_;
    std::vector<std::unique_ptr<Unit>> units_;
    std::vector<std::unique_ptr<File>> files_;
    std::atomic<std::uint64_t> now_{1'000'000'000};
    std::atomic<int> propertyReads_{0};
};

}  // namespace parlo::test
