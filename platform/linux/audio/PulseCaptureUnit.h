#pragma once

#include "audio/AudioHardware.h"
#include "linux/audio/NoiseSuppressor.h"
#include "linux/audio/PulseConnection.h"

#include <atomic>
#include <memory>
#include <vector>

namespace parlo {

// One capture unit over the sound server: a record stream from one source, float32 mono, whose
// fragments reach the installed input callback on the connection's thread. The plain unit records
// at the rate set as its client format (the source's own rate); the voice-processing unit records
// at 16 kHz and runs the samples through a noise suppressor first.
//
// Nothing captured is dropped on the way: the server holds seconds of audio for a capture thread
// that falls behind, and stop() collects what the server captured before it was stopped. A take
// goes on when its source goes away and the server moves the stream to another microphone; when the
// server ends the stream instead, or moves it to a monitor (what an output plays) while the take did
// not start on one the user picked, the take ends with what it captured: a monitor is recorded only
// when the user asked for it. Each is told once per take, on standard error, by stop().
//
// All operations but render() take the connection's lock, so none of them overlaps a callback.
// The unit's own fields are touched only from the recorder's queue and, while the stream runs,
// from the connection's thread. The lock is never held around a server query: a wait under a
// nested lock would not release it.
class PulseCaptureUnit {
public:
    static constexpr std::uint32_t kMaxFramesPerSlice = 4096;
    static constexpr std::uint32_t kFragmentMilliseconds = 10;
    // What the server keeps for a capture thread that is not scheduled in time.
    static constexpr std::uint32_t kServerBufferSeconds = 20;

    PulseCaptureUnit(std::shared_ptr<PulseConnection> connection, bool voiceProcessing);
    ~PulseCaptureUnit();
    PulseCaptureUnit(const PulseCaptureUnit&) = delete;
    PulseCaptureUnit& operator=(const PulseCaptureUnit&) = delete;

    OSStatus setProperty(AudioUnitPropertyID property, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, std::uint32_t dataSize);
    OSStatus getProperty(AudioUnitPropertyID property, AudioUnitScope scope, AudioUnitElement element,
                         void* outData, std::uint32_t* ioDataSize);
    OSStatus initialize();
    OSStatus start();
    OSStatus stop();
    OSStatus uninitialize();
    // Capture thread, inside the input callback only.
    OSStatus render(std::uint32_t frames, AudioBufferList* ioData);

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onState(pa_stream* stream, void* userdata);
    static void onOverflow(pa_stream* stream, void* userdata);
    static void onMoved(pa_stream* stream, void* userdata);
    static void onMovedToSource(pa_context* context, const pa_source_info* info, int eol, void* userdata);
    void readAvailable(pa_stream* stream);
    void endTakeAtMove();
    void cancelMoveCheck();
    void collectCaptured();
    void reportTake();
    void receive(const float* samples, std::size_t frames);
    void deliver(const float* samples, std::uint32_t frames);
    void fail(OSStatus status);
    OSStatus microphoneFormat(void* outData, std::uint32_t* ioDataSize);
    void disconnect();
    bool streamIsReady() const;
    AudioUnitElement inputElement() const { return voiceProcessing_ ? 1 : 0; }

    std::shared_ptr<PulseConnection> connection_;
    const bool voiceProcessing_;
    AudioObjectID inputDevice_ = kAudioObjectUnknown;
    AudioObjectID outputDevice_ = kAudioObjectUnknown;
    AURenderCallbackStruct inputCallback_{};
    AURenderCallbackStruct outputCallback_{};
    AudioStreamBasicDescription clientFormat_{};
    AudioStreamBasicDescription outputFormat_{};
    std::uint32_t maxFramesPerSlice_ = kMaxFramesPerSlice;

    pa_stream* stream_ = nullptr;
    bool running_ = false;  // under the connection's lock
    bool collecting_ = false;  // under the lock: stop() waits for the rest of the take
    std::uint64_t receivedBytes_ = 0;  // under the lock: all the stream delivered
    // Counted on the capture thread, reported by stop().
    std::atomic<std::uint32_t> overflows_{0};
    std::atomic<std::uint64_t> lostFrames_{0};
    std::atomic<bool> disconnected_{false};
    std::atomic<bool> refusedMonitor_{false};
    std::atomic<bool> followed_{false};
    bool lostMicrophone_ = false;  // the last take ended early for it; under the lock
    // Under the lock. Audio is held back from a moved stream until its new source is known.
    bool startedOnMonitor_ = false;
    bool inputPicked_ = false;  // kParloUnitProperty_InputPicked
    bool checkingMove_ = false;
    bool moveSourceSeen_ = false;
    pa_operation* moveCheck_ = nullptr;

    // Capture thread state; written elsewhere only while the lock is held and the stream corked.
    const float* slice_ = nullptr;
    std::uint32_t sliceFrames_ = 0;
    OSStatus failure_ = 0;
    double sampleTime_ = 0;
    std::vector<float> silence_;
    std::unique_ptr<NoiseSuppressor> suppressor_;
    std::vector<float> block_;
    std::size_t blockFill_ = 0;
};

}  // namespace parlo
