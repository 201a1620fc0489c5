/*
 * Builds and drives one hardware input unit for a single recording. The constructor picks the
 * voice-processing or the plain unit, points it at the route's devices, installs the render state
 * as the input callback, fixes a mono float capture format, sizes the render buffer and checks the
 * selected devices. start opens the WAV file and starts the microphone. stop ends the take and
 * turns the render state's counters into errors or a timing line. close tears the unit down and,
 * when disposal fails, leaves the shared state for the owner to park, so a late callback still
 * finds live memory.
 */
#include "audio/AudioCaptureUnit.h"

#include "audio/AudioError.h"
#include "audio/AudioPCMBuffer.h"
#include "identity/AppIdentity.h"
#include "text/Diagnostics.h"

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace parlo {

namespace {

// The capture rate asked of the voice-processing unit; the plain unit keeps the microphone's own
// rate.
constexpr double kVoiceProcessingRate = 16000;

// Passes the value's address and its sizeof, so T must be exactly the type the property expects.
// Any nonzero status is thrown through check.
template <typename T>
void setUnitProperty(AudioHardware& hardware, AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                     AudioUnitElement element, const T& value) {
    check(hardware, hardware.audioUnitSetProperty(unit, property, scope, element, &value, sizeof value),
          "Configure audio capture");
}

// Starts from a value-initialized T and passes its size by pointer; the size written back is not
// compared.
template <typename T>
T getUnitProperty(AudioHardware& hardware, AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                  AudioUnitElement element, const char* operation) {
    T value{};
    std::uint32_t size = sizeof value;
    check(hardware, hardware.audioUnitGetProperty(unit, property, scope, element, &value, &size), operation);
    return value;
}

// A unit whose disposal failed may still call back into its render state, so the state must
// outlive the unit object; it is parked here for the rest of the process.
void abandon(std::shared_ptr<AudioCaptureRenderState> state) {
    // Function-local statics guarded by a mutex keep every parked state alive until the process
    // exits, even when several failed units park at once.
    static std::mutex mutex;
    static std::vector<std::shared_ptr<AudioCaptureRenderState>> abandoned;
    std::lock_guard lock(mutex);
    abandoned.push_back(std::move(state));
}

}  // namespace

// 16 kHz, one channel of signed packed 16-bit integers, 2 bytes per frame: the header's stated WAV
// format.
AudioStreamBasicDescription AudioCaptureUnit::recordingFileFormat() {
    return AudioStreamBasicDescription{16000, kAudioFormatLinearPCM,
                                       kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
                                       2, 1, 2, 1, 16};
}

AudioCaptureUnit::AudioCaptureUnit(AudioHardware& hardware, const AudioRoute& route,
                                   bool voiceProcessing)
    : hardware_(hardware),
      renderState_(std::make_shared<AudioCaptureRenderState>(hardware)),
      voiceProcessing_(voiceProcessing) {
    // configure may fail after the unit exists and after the callback context is installed. close
    // releases both, and a failed disposal parks the state before the error is rethrown, since no
    // destructor runs for a constructor that threw.
    try {
        configure(route);
    } catch (...) {
        close();
        if (cleanupFailed_ && callbackContext_) abandon(std::move(callbackContext_));
        throw;
    }
}

AudioCaptureUnit::~AudioCaptureUnit() {
    close();
    // close leaves callbackContext_ set only when disposal failed, so this parks the state that
    // the undisposed unit may still call into.
    if (cleanupFailed_ && callbackContext_) abandon(std::move(callbackContext_));
}

AudioUnit AudioCaptureUnit::requireUnit() const {
    if (!unit_) throw AudioError::status(kAudioUnitErr_Uninitialized);
    return unit_;
}

void AudioCaptureUnit::configure(const AudioRoute& route) {
    AudioComponentDescription description{
        kAudioUnitType_Output, voiceProcessing_ ? kAudioUnitSubType_VoiceProcessingIO : kAudioUnitSubType_HALOutput,
        kAudioUnitManufacturer_System, 0, 0};
    AudioComponent component = hardware_.audioComponentFindNext(nullptr, description);
    if (!component) throw AudioError::componentUnavailable();

    AudioUnit created = nullptr;
    check(hardware_, hardware_.audioComponentInstanceNew(component, &created), "Create audio capture");
    unit_ = created;
    // Read back through requireUnit, so a null instance that came with a zero status becomes an
    // uninitialized error.
    AudioUnit unit = requireUnit();

    // Voice processing takes both devices, input on bus 1 and output on bus 0. The plain unit
    // enables input on bus 1, disables output on bus 0 and takes the input device on element 0.
    if (voiceProcessing_) {
        setUnitProperty(hardware_, unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 1,
                        route.inputDeviceID);
        setUnitProperty(hardware_, unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                        route.outputDeviceID);
    } else {
        setUnitProperty(hardware_, unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1,
                        std::uint32_t{1});
        setUnitProperty(hardware_, unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0,
                        std::uint32_t{0});
        setUnitProperty(hardware_, unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                        route.inputDeviceID);
    }

    // Only a unit that follows a moved stream knows it; for others this changes nothing.
    if (route.inputPicked) {
        const std::uint32_t picked = 1;
        // Its status is ignored, unlike every set made through setUnitProperty, so a unit without
        // this property still configures.
        hardware_.audioUnitSetProperty(unit, kParloUnitProperty_InputPicked, kAudioUnitScope_Global, 0, &picked,
                                       sizeof picked);
    }

    // The render state learns the unit before the callback is installed. callbackContext_ holds a
    // second reference that close drops only after the unit is disposed.
    renderState_->unit = unit;
    callbackContext_ = renderState_;
    setUnitProperty(hardware_, unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global,
                    voiceProcessing_ ? 1 : 0,
                    AURenderCallbackStruct{&AudioCaptureRenderState::inputCallback, callbackContext_.get()});

    // Bus 1's input scope is the microphone side. A rate of zero or NaN fails the !(> 0) test and
    // is refused.
    auto microphone = getUnitProperty<AudioStreamBasicDescription>(
        hardware_, unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, "Read microphone format");
    if (!(microphone.sampleRate > 0)) throw AudioError::status(kAudioUnitErr_FormatNotSupported);
    // For example, a 48000 Hz microphone captures at 48000 Hz through the plain unit but at 16000
    // Hz through voice processing.
    auto format = AudioPCMBuffer::floatMonoFormat(voiceProcessing_ ? kVoiceProcessingRate : microphone.sampleRate);
    if (!format) throw AudioError::status(kAudioUnitErr_FormatNotSupported);
    captureFormat_ = *format;

    // This format is also the buffer's format and, through the buffer, the writer's client format.
    setUnitProperty(hardware_, unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, captureFormat_);

    if (voiceProcessing_) {
        // The output side gets the silent callback, with no context, and the same capture format.
        setUnitProperty(hardware_, unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                        AURenderCallbackStruct{&AudioCaptureRenderState::silentOutputCallback, nullptr});
        setUnitProperty(hardware_, unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, captureFormat_);
        // Ducking is configured only where the hardware reports it available.
        if (hardware_.otherAudioDuckingAvailable())
            setUnitProperty(hardware_, unit, kAUVoiceIOProperty_OtherAudioDuckingConfiguration, kAudioUnitScope_Global,
                            0, AUVoiceIOOtherAudioDuckingConfiguration{false, kAUVoiceIOOtherAudioDuckingLevelMid});
    }

    check(hardware_, hardware_.audioUnitInitialize(unit), "Initialize audio capture");

    // The largest slice the unit may deliver, read after initialization. The buffer gets exactly
    // this capacity, and receive refuses any larger slice.
    auto maxFrames = getUnitProperty<std::uint32_t>(hardware_, unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                                    kAudioUnitScope_Global, 0, "Read audio buffer size");
    // A zero size would leave no room for any slice, so it fails initialization just like a buffer
    // that could not be made.
    auto buffer = maxFrames == 0 ? nullptr : AudioPCMBuffer::make(captureFormat_, maxFrames);
    if (!buffer) throw AudioError::status(kAudioUnitErr_FailedInitialization);
    renderState_->buffer = std::move(buffer);

    // Reads each device back after initialization and throws deviceNotSelected on any mismatch.
    verifyDevice(route.inputDeviceID, voiceProcessing_ ? 1 : 0);
    if (voiceProcessing_) verifyDevice(route.outputDeviceID, 0);
}

void AudioCaptureUnit::verifyDevice(AudioObjectID device, AudioUnitElement bus) {
    auto current = getUnitProperty<AudioObjectID>(hardware_, requireUnit(), kAudioOutputUnitProperty_CurrentDevice,
                                                  kAudioUnitScope_Global, bus, "Read audio route");
    if (current != device) throw AudioError::deviceNotSelected();
}

void AudioCaptureUnit::checkFile(OSStatus status, const char* operation) const {
    // Disk-full is tested first so it becomes its own error naming the folder; any other nonzero
    // status goes through check.
    if (status != 0 && hardware_.statusMeansDiskFull(status)) throw AudioError::diskFull(path_.parent_path());
    check(hardware_, status, operation);
}

void AudioCaptureUnit::start(const std::filesystem::path& path, std::uint64_t requestedAt) {
    // Needs a configured unit with its buffer. After a failed start or a close, unit_ is null and
    // this throws.
    if (!unit_ || !renderState_->buffer) throw AudioError::status(kAudioUnitErr_Uninitialized);
    path_ = path;
    renderState_->requestedAt = requestedAt;
    // The counters are reset before the microphone starts, so each take counts from zero.
    renderState_->framesWritten.store(0);
    renderState_->firstBufferAt.store(0);
    renderState_->captureError.store(0);
    try {
        ExtAudioFileRef file = nullptr;
        checkFile(hardware_.extAudioFileCreateWithURL(path, kAudioFileWAVEType, recordingFileFormat(),
                                                      kAudioFileFlags_EraseFile, &file),
                  "Create recording");
        if (!file) throw AudioError::status(kAudioFileUnspecifiedError);
        // Published while the unit is still stopped, and before the client format is set.
        renderState_->file.store(file);
        const AudioStreamBasicDescription& client = renderState_->buffer->format();
        check(hardware_, hardware_.extAudioFileSetProperty(file, kExtAudioFileProperty_ClientDataFormat, sizeof client, &client),
              "Set recording format");
        // A zero-frame write with no data prepares the asynchronous writer on this thread, before
        // the callback's first write.
        check(hardware_, hardware_.extAudioFileWriteAsync(file, 0, nullptr), "Prepare recording writer");
        check(hardware_, hardware_.audioOutputUnitStart(unit_), "Start microphone");
    } catch (...) {
        // close disposes the unit and the file. The partly made file is removed with its errors
        // ignored, so the original failure is the one that propagates.
        close();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

void AudioCaptureUnit::stop() {
    if (!unit_) return;
    // The microphone is stopped before the file is taken from the render state.
    check(hardware_, hardware_.audioOutputUnitStop(unit_), "Stop microphone");
    std::uint32_t lost = 0;
    std::uint32_t size = sizeof lost;
    // A failed read leaves lostMicrophone_ false instead of throwing; only a successful read of a
    // nonzero value sets it.
    lostMicrophone_ = hardware_.audioUnitGetProperty(unit_, kParloUnitProperty_TakeLostMicrophone,
                                                     kAudioUnitScope_Global, 0, &lost, &size) == 0 &&
                      lost != 0;
    // exchange takes the file once, so close later finds null and does not dispose it again.
    if (ExtAudioFileRef file = renderState_->file.exchange(nullptr))
        checkFile(hardware_.extAudioFileDispose(file), "Finish recording");
    // Errors are raised in order: first finishing the file, then any stored callback error, then
    // an empty take. A stored render failure is thrown here even when frames were written.
    check(hardware_, renderState_->captureError.load(), "Capture microphone audio");
    std::uint64_t frames = renderState_->framesWritten.load();
    if (frames == 0) throw AudioError::noAudioDelivered();
    std::uint64_t firstBufferAt = renderState_->firstBufferAt.load();
    // The wait is clamped to zero when the first buffer's stamp is not after the request. For
    // example, a request at 1,000,000,000 ns and a first buffer at 1,250,000,000 ns log 250 ms.
    std::uint64_t waited = firstBufferAt > renderState_->requestedAt ? firstBufferAt - renderState_->requestedAt : 0;
    Diagnostics::printLine("Audio first buffer: " + std::to_string(waited / 1'000'000) + " ms; recorded " +
                           std::to_string(frames) + " frames");
}

void AudioCaptureUnit::close() {
    // Once disposal has failed, nothing more is torn down, so repeated calls leave the state for
    // parking.
    if (cleanupFailed_) return;
    if (unit_) {
        AudioUnit unit = unit_;
        unit_ = nullptr;
        // The stop and uninitialize statuses are ignored; only disposal decides whether cleanup
        // failed.
        hardware_.audioOutputUnitStop(unit);
        hardware_.audioUnitUninitialize(unit);
        OSStatus status = hardware_.audioComponentInstanceDispose(unit);
        if (status != 0) {
            cleanupFailed_ = true;
            Diagnostics::printLine("Audio capture cleanup failed (status: " + std::to_string(status) +
                                   "). Restart " + std::string(AppIdentity::name) + ".");
            // Returning here keeps the file and callbackContext_ in place, so the owner can park
            // the state.
            return;
        }
        renderState_->unit = nullptr;
    }
    // Runs even when there is no unit, so a file left by a failed start is disposed.
    if (ExtAudioFileRef file = renderState_->file.exchange(nullptr)) hardware_.extAudioFileDispose(file);
    callbackContext_.reset();
}

}  // namespace parlo
