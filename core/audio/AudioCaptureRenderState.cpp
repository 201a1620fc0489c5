/*
 * Runs on the hardware's capture thread. receive renders each slice into the preallocated buffer
 * and, while a file is set, queues the slice to the asynchronous writer, storing failures and
 * counting the frames written. inputCallback recovers the state from its context pointer.
 * silentOutputCallback zeroes the voice-processing unit's output. Every field written across
 * threads is an atomic that is checked at compile time to be lock-free.
 */
#include "audio/AudioCaptureRenderState.h"

#include <cstring>

namespace parlo {

// The real-time thread may not take a lock, not even one hidden inside an atomic.
static_assert(std::atomic<ExtAudioFileRef>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<OSStatus>::is_always_lock_free);

OSStatus AudioCaptureRenderState::receive(AudioUnitRenderActionFlags* ioActionFlags,
                                          const AudioTimeStamp* inTimeStamp, std::uint32_t /*inBusNumber*/,
                                          std::uint32_t inNumberFrames) {
    // A slice larger than the buffer's capacity is refused rather than rendered past its end. The
    // error is also stored so that stop() can raise it.
    if (!unit || !buffer || buffer->frameCapacity() < inNumberFrames) {
        captureError.store(kAudioUnitErr_TooManyFramesToProcess, std::memory_order_relaxed);
        return kAudioUnitErr_TooManyFramesToProcess;
    }
    buffer->setFrameLength(inNumberFrames);
    OSStatus status = hardware_.audioUnitRender(unit, ioActionFlags, inTimeStamp, 1, inNumberFrames,
                                                buffer->mutableAudioBufferList());
    if (status != 0) {
        captureError.store(status, std::memory_order_relaxed);
        return status;
    }
    // The acquire load pairs with the controlling thread's store of the file, so a file seen here
    // is fully created.
    ExtAudioFileRef target = file.load(std::memory_order_acquire);
    if (!target) return 0;  // not recording: the samples are dropped
    status = hardware_.extAudioFileWriteAsync(target, inNumberFrames, buffer->audioBufferList());
    if (status != 0) {
        captureError.store(status, std::memory_order_relaxed);
        return status;
    }
    // Only the first delivered slice stamps its time. For example, slices of 512 frames find
    // framesWritten at 0, then 512, then 1024, so only the first one sees zero.
    if (framesWritten.load(std::memory_order_relaxed) == 0)
        firstBufferAt.store(hardware_.uptimeNanoseconds(), std::memory_order_relaxed);
    framesWritten.fetch_add(inNumberFrames, std::memory_order_relaxed);
    return 0;
}

OSStatus AudioCaptureRenderState::inputCallback(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                                const AudioTimeStamp* inTimeStamp, std::uint32_t inBusNumber,
                                                std::uint32_t inNumberFrames, AudioBufferList* /*ioData*/) {
    return static_cast<AudioCaptureRenderState*>(inRefCon)->receive(ioActionFlags, inTimeStamp, inBusNumber,
                                                                   inNumberFrames);
}

OSStatus AudioCaptureRenderState::silentOutputCallback(void* /*inRefCon*/, AudioUnitRenderActionFlags* ioActionFlags,
                                                       const AudioTimeStamp* /*inTimeStamp*/,
                                                       std::uint32_t /*inBusNumber*/, std::uint32_t /*inNumberFrames*/,
                                                       AudioBufferList* ioData) {
    // Sets the silence flag and zeroes each non-null buffer over its full byte size, so the output
    // side plays nothing.
    if (ioActionFlags) *ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    if (ioData) {
        for (std::uint32_t i = 0; i < ioData->numberBuffers; ++i)
            if (ioData->buffers[i].data) std::memset(ioData->buffers[i].data, 0, ioData->buffers[i].dataByteSize);
    }
    return 0;
}

}  // namespace parlo
