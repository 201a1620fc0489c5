#pragma once

#include "audio/AudioHardware.h"
#include "audio/AudioPCMBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace parlo {

// What the capture unit shares with the input callback on the real-time thread. The unit writes
// `unit`, `buffer` and `file` before it starts the hardware and reads the counters after it stopped
// it; the fields the callback writes are atomics so a straggling callback is never a data race.
class AudioCaptureRenderState {
public:
    explicit AudioCaptureRenderState(AudioHardware& hardware) : hardware_(hardware) {}
    AudioCaptureRenderState(const AudioCaptureRenderState&) = delete;
    AudioCaptureRenderState& operator=(const AudioCaptureRenderState&) = delete;

    AudioUnit unit = nullptr;
    std::unique_ptr<AudioPCMBuffer> buffer;
    std::atomic<ExtAudioFileRef> file{nullptr};
    std::atomic<std::uint64_t> framesWritten{0};
    std::atomic<OSStatus> captureError{0};
    std::atomic<std::uint64_t> firstBufferAt{0};
    std::uint64_t requestedAt = 0;

    // One slice of microphone input: render into the buffer and hand it to the file writer. Takes
    // no lock, allocates nothing, never blocks.
    OSStatus receive(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                     std::uint32_t inBusNumber, std::uint32_t inNumberFrames);

    // The input callback handed to the hardware; its context is the render state.
    static OSStatus inputCallback(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, std::uint32_t inBusNumber,
                                  std::uint32_t inNumberFrames, AudioBufferList* ioData);
    // The voice-processing unit's output side: plays silence.
    static OSStatus silentOutputCallback(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp, std::uint32_t inBusNumber,
                                         std::uint32_t inNumberFrames, AudioBufferList* ioData);

private:
    AudioHardware& hardware_;
};

}  // namespace parlo
