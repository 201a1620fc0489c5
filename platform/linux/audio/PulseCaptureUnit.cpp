#include "linux/audio/PulseCaptureUnit.h"

#include "linux/audio/PulseIntrospection.h"
#include "linux/audio/PulseObjectIds.h"
#include "text/Diagnostics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace parlo {
namespace {

constexpr OSStatus kParamErr = -50;

template <typename T>
bool readValue(const void* data, std::uint32_t size, T* out) {
    if (!data || size < sizeof(T)) return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}

template <typename T>
OSStatus writeValue(const T& value, void* out, std::uint32_t* ioSize) {
    if (!out || !ioSize || *ioSize < sizeof(T)) return kParamErr;
    std::memcpy(out, &value, sizeof(T));
    *ioSize = sizeof(T);
    return 0;
}

bool isFloatMono(const AudioStreamBasicDescription& format) {
    return format.sampleRate > 0 && format.formatID == kAudioFormatLinearPCM &&
           (format.formatFlags & kAudioFormatFlagIsFloat) && format.bitsPerChannel == 32 &&
           format.channelsPerFrame == 1;
}

// Wakes whoever waits on the operation; without it a finished operation goes unnoticed.
void signalDone(pa_stream*, int, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

std::uint64_t nowNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

PulseCaptureUnit::PulseCaptureUnit(std::shared_ptr<PulseConnection> connection, bool voiceProcessing)
    : connection_(std::move(connection)), voiceProcessing_(voiceProcessing) {}

PulseCaptureUnit::~PulseCaptureUnit() {
    PulseConnection::Lock lock(*connection_);
    disconnect();
}

OSStatus PulseCaptureUnit::setProperty(AudioUnitPropertyID property, AudioUnitScope scope, AudioUnitElement element,
                                       const void* data, std::uint32_t dataSize) {
    PulseConnection::Lock lock(*connection_);
    switch (property) {
    case kAudioOutputUnitProperty_EnableIO: {
        std::uint32_t enabled = 0;
        if (!readValue(data, dataSize, &enabled)) return kAudioUnitErr_InvalidPropertyValue;
        // This unit only ever captures: capture is on and playback off whatever is asked.
        return 0;
    }
    case kAudioOutputUnitProperty_CurrentDevice: {
        AudioObjectID device = 0;
        if (!readValue(data, dataSize, &device) || scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidPropertyValue;
        if (stream_) return kAudioUnitErr_InvalidPropertyValue;  // a connected stream keeps its source
        if (element == inputElement()) {
            if (!PulseObjectIds::sourceIndex(device)) return kAudioHardwareBadObjectError;
            inputDevice_ = device;
            return 0;
        }
        if (voiceProcessing_ && element == 0) {
            // Nothing is played on the output side, so a machine without any output (0) records too.
            if (device != 0 && !PulseObjectIds::sinkIndex(device)) return kAudioHardwareBadObjectError;
            outputDevice_ = device;
            return 0;
        }
        return kAudioUnitErr_InvalidPropertyValue;
    }
    case kAudioOutputUnitProperty_SetInputCallback:
        if (!readValue(data, dataSize, &inputCallback_)) return kAudioUnitErr_InvalidPropertyValue;
        return 0;
    case kParloUnitProperty_InputPicked: {
        std::uint32_t picked = 0;
        if (!readValue(data, dataSize, &picked)) return kAudioUnitErr_InvalidPropertyValue;
        inputPicked_ = picked != 0;
        return 0;
    }
    case kAudioUnitProperty_SetRenderCallback:
        // The voice-processing unit's output side plays nothing here, so its source is never asked.
        if (!readValue(data, dataSize, &outputCallback_)) return kAudioUnitErr_InvalidPropertyValue;
        return 0;
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format;
        if (!readValue(data, dataSize, &format)) return kAudioUnitErr_InvalidPropertyValue;
        if (scope == kAudioUnitScope_Output && element == 1) {
            if (!isFloatMono(format)) return kAudioUnitErr_FormatNotSupported;
            if (voiceProcessing_ && format.sampleRate != NoiseSuppressor::kRate) return kAudioUnitErr_FormatNotSupported;
            if (stream_) return kAudioUnitErr_InvalidPropertyValue;
            clientFormat_ = format;
            return 0;
        }
        if (scope == kAudioUnitScope_Input && element == 0 && voiceProcessing_) {
            outputFormat_ = format;
            return 0;
        }
        return kAudioUnitErr_InvalidPropertyValue;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        std::uint32_t frames = 0;
        if (!readValue(data, dataSize, &frames) || frames == 0) return kAudioUnitErr_InvalidPropertyValue;
        maxFramesPerSlice_ = frames;
        return 0;
    }
    case kAUVoiceIOProperty_OtherAudioDuckingConfiguration:
        // Other applications' sound is left alone here.
        return voiceProcessing_ ? 0 : kAudioUnitErr_InvalidProperty;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus PulseCaptureUnit::getProperty(AudioUnitPropertyID property, AudioUnitScope scope, AudioUnitElement element,
                                       void* outData, std::uint32_t* ioDataSize) {
    // The query takes the loop's lock itself; waiting under a nested lock would never wake.
    if (property == kAudioUnitProperty_StreamFormat && scope == kAudioUnitScope_Input && element == 1)
        return microphoneFormat(outData, ioDataSize);
    PulseConnection::Lock lock(*connection_);
    switch (property) {
    case kParloUnitProperty_TakeLostMicrophone:
        return writeValue(static_cast<std::uint32_t>(lostMicrophone_), outData, ioDataSize);
    case kAudioOutputUnitProperty_CurrentDevice:
        if (element == inputElement()) {
            // Once connected, report the source the server really gave the stream.
            if (stream_) {
                const std::uint32_t index = pa_stream_get_device_index(stream_);
                if (index == PA_INVALID_INDEX) return connection_->lastError();
                return writeValue(PulseObjectIds::source(index), outData, ioDataSize);
            }
            return writeValue(inputDevice_, outData, ioDataSize);
        }
        if (voiceProcessing_ && element == 0) return writeValue(outputDevice_, outData, ioDataSize);
        return kAudioUnitErr_InvalidPropertyValue;
    case kAudioUnitProperty_StreamFormat: {
        if (scope == kAudioUnitScope_Output && element == 1) return writeValue(clientFormat_, outData, ioDataSize);
        if (scope == kAudioUnitScope_Input && element == 0 && voiceProcessing_)
            return writeValue(outputFormat_, outData, ioDataSize);
        return kAudioUnitErr_InvalidPropertyValue;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return writeValue(maxFramesPerSlice_, outData, ioDataSize);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus PulseCaptureUnit::microphoneFormat(void* outData, std::uint32_t* ioDataSize) {
    const auto index = PulseObjectIds::sourceIndex(inputDevice_);
    if (!index) return kAudioHardwareBadObjectError;
    const auto source = PulseIntrospection::source(*connection_, *index);
    if (!source) return connection_->lastError();
    AudioStreamBasicDescription format;
    format.sampleRate = source->rate;
    format.formatID = kAudioFormatLinearPCM;
    format.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.bytesPerFrame = format.bytesPerPacket = 4u * source->channels;
    format.framesPerPacket = 1;
    format.channelsPerFrame = source->channels;
    format.bitsPerChannel = 32;
    return writeValue(format, outData, ioDataSize);
}

OSStatus PulseCaptureUnit::initialize() {
    if (stream_) return 0;
    const auto index = PulseObjectIds::sourceIndex(inputDevice_);
    if (!index || !inputCallback_.inputProc || clientFormat_.sampleRate <= 0) return kAudioUnitErr_FailedInitialization;
    // Outside the lock, like every query (see getProperty).
    const auto source = PulseIntrospection::source(*connection_, *index);
    if (!source) return connection_->lastError();
    PulseConnection::Lock lock(*connection_);
    startedOnMonitor_ = source->isMonitor;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(clientFormat_.sampleRate);
    spec.channels = 1;
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, &map);
    if (!stream_) return connection_->lastError();
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_stream_set_overflow_callback(stream_, onOverflow, this);
    pa_stream_set_moved_callback(stream_, onMoved, this);

    // Small fragments keep the first buffer close to the start, and seconds of room on the server
    // keep a late capture thread from losing any of them. The stream stays corked until start so
    // that a prepared unit costs nothing. It may follow the server to another source: a take whose
    // microphone went away goes on rather than being lost.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(kServerBufferSeconds * pa_bytes_per_second(&spec));
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMilliseconds * PA_USEC_PER_MSEC, &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream_, source->name.c_str(), &attributes, flags) < 0) {
        const OSStatus status = connection_->lastError();
        disconnect();
        return status;
    }
    connection_->waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        const OSStatus status = connection_->lastError();
        disconnect();
        return status;
    }

    silence_.assign(maxFramesPerSlice_, 0.0f);
    if (voiceProcessing_) {
        suppressor_ = std::make_unique<NoiseSuppressor>();
        block_.assign(NoiseSuppressor::kBlockFrames, 0.0f);
    }
    return 0;
}

OSStatus PulseCaptureUnit::start() {
    PulseConnection::Lock lock(*connection_);
    if (!stream_) return kAudioUnitErr_Uninitialized;
    if (!streamIsReady()) return connection_->lastError();
    // The device check at set-up holds for the start too: a source that went in between fails it.
    if (PulseObjectIds::source(pa_stream_get_device_index(stream_)) != inputDevice_) return kAudioHardwareBadObjectError;
    failure_ = 0;
    sampleTime_ = 0;
    blockFill_ = 0;
    overflows_ = 0;
    lostFrames_ = 0;
    disconnected_ = false;
    refusedMonitor_ = false;
    followed_ = false;
    cancelMoveCheck();
    running_ = true;
    if (!connection_->await(pa_stream_cork(stream_, 0, signalDone, connection_->mainloop()))) {
        running_ = false;
        return connection_->lastError();
    }
    return 0;
}

OSStatus PulseCaptureUnit::stop() {
    PulseConnection::Lock lock(*connection_);
    if (running_ && streamIsReady()) {
        if (connection_->await(pa_stream_cork(stream_, 1, signalDone, connection_->mainloop()))) {
            collectCaptured();
        } else if (streamIsReady()) {
            running_ = false;
            return connection_->lastError();
        }
        // Otherwise the server stopped answering and its connection was dropped: the take keeps
        // what arrived, like one whose microphone went away.
    }
    running_ = false;
    reportTake();
    return 0;
}

// The server may still hold audio captured before the cork: wait until the stream has delivered
// everything the server wrote for it.
void PulseCaptureUnit::collectCaptured() {
    if (!connection_->await(pa_stream_update_timing_info(stream_, signalDone, connection_->mainloop()))) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->write_index_corrupt || timing->write_index <= 0) return;
    const auto captured = static_cast<std::uint64_t>(timing->write_index);
    collecting_ = true;
    connection_->waitUntil([this, captured] { return receivedBytes_ >= captured || !streamIsReady(); });
    collecting_ = false;
}

void PulseCaptureUnit::reportTake() {
    lostMicrophone_ = refusedMonitor_ || disconnected_;
    // Once per take: the counters start again with the next one.
    if (refusedMonitor_.exchange(false)) {
        disconnected_ = false;
        Diagnostics::warn("Microphone disconnected during recording; the take ends there, as the sound server "
                          "offered only a monitor of what the computer plays");
    }
    if (disconnected_.exchange(false)) Diagnostics::warn("Microphone disconnected during recording");
    if (followed_.exchange(false))
        Diagnostics::warn("Microphone disconnected during recording; the take went on from another microphone");
    const std::uint32_t overflows = overflows_.exchange(0);
    const std::uint64_t lost = lostFrames_.exchange(0);
    if (overflows > 0 || lost > 0) {
        std::string line = "the sound server dropped microphone audio during recording (overflows: " +
                           std::to_string(overflows);
        if (lost > 0 && clientFormat_.sampleRate > 0)
            line += ", about " + std::to_string(static_cast<std::uint64_t>(lost * 1000 / clientFormat_.sampleRate)) +
                    " ms missing";
        Diagnostics::warn(line + ")");
    }
}

OSStatus PulseCaptureUnit::uninitialize() {
    PulseConnection::Lock lock(*connection_);
    disconnect();
    return 0;
}

OSStatus PulseCaptureUnit::render(std::uint32_t frames, AudioBufferList* ioData) {
    if (failure_) return failure_;
    if (!slice_) return kAudioUnitErr_Uninitialized;
    if (frames > sliceFrames_) return kAudioUnitErr_TooManyFramesToProcess;
    if (!ioData || ioData->numberBuffers < 1 || !ioData->buffers || !ioData->buffers[0].data ||
        ioData->buffers[0].dataByteSize < frames * sizeof(float))
        return kParamErr;
    std::memcpy(ioData->buffers[0].data, slice_, frames * sizeof(float));
    ioData->buffers[0].dataByteSize = frames * static_cast<std::uint32_t>(sizeof(float));
    return 0;
}

void PulseCaptureUnit::onRead(pa_stream* stream, std::size_t, void* userdata) {
    static_cast<PulseCaptureUnit*>(userdata)->readAvailable(stream);
}

void PulseCaptureUnit::readAvailable(pa_stream* stream) {
    // A moved stream's audio stays with the stream until its new source is known: a microphone gets
    // it all, a monitor none of it.
    if (running_ && checkingMove_) return;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            fail(connection_->lastError());
            return;
        }
        if (bytes == 0) return;
        receivedBytes_ += bytes;
        if (running_) {
            if (!data) lostFrames_.fetch_add(bytes / sizeof(float), std::memory_order_relaxed);
            receive(static_cast<const float*>(data), bytes / sizeof(float));
        }
        pa_stream_drop(stream);
    }
    if (collecting_) pa_threaded_mainloop_signal(connection_->mainloop(), 0);
}

// Counts only: this runs on the capture thread, which must not block.
void PulseCaptureUnit::onOverflow(pa_stream*, void* userdata) {
    static_cast<PulseCaptureUnit*>(userdata)->overflows_.fetch_add(1, std::memory_order_relaxed);
}

void PulseCaptureUnit::onState(pa_stream* stream, void* userdata) {
    auto* unit = static_cast<PulseCaptureUnit*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // The server ended the stream (no source left to move it to, the server went away): the take
    // ends with what it captured.
    if (unit->running_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
        unit->disconnected_ = true;
        unit->running_ = false;
    }
    pa_threaded_mainloop_signal(unit->connection_->mainloop(), 0);
}

// The server moves a stream whose source went away to its default source, which may be the monitor
// of an output: the take would then record what the computer plays. Until the new source is known
// nothing from it reaches the take; it waits in the stream's buffer.
void PulseCaptureUnit::onMoved(pa_stream* stream, void* userdata) {
    auto* unit = static_cast<PulseCaptureUnit*>(userdata);
    // A monitor the user picked is followed wherever the server takes it, like any choice of theirs.
    if (!unit->running_ || (unit->startedOnMonitor_ && unit->inputPicked_)) return;
    unit->cancelMoveCheck();
    unit->checkingMove_ = true;
    unit->moveSourceSeen_ = false;
    unit->moveCheck_ = pa_context_get_source_info_by_index(unit->connection_->context(),
                                                           pa_stream_get_device_index(stream), onMovedToSource, unit);
    if (!unit->moveCheck_) unit->endTakeAtMove();
}

void PulseCaptureUnit::onMovedToSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* unit = static_cast<PulseCaptureUnit*>(userdata);
    if (info && eol == 0) {
        unit->moveSourceSeen_ = true;
        if (info->monitor_of_sink != PA_INVALID_INDEX) {
            unit->endTakeAtMove();
        } else {
            unit->followed_ = true;
            unit->checkingMove_ = false;
            unit->readAvailable(unit->stream_);
        }
        return;
    }
    // The end of the answer; without a source in it, the source went away again.
    if (!unit->moveSourceSeen_ && unit->checkingMove_) unit->endTakeAtMove();
    if (unit->moveCheck_) pa_operation_unref(unit->moveCheck_);
    unit->moveCheck_ = nullptr;
}

void PulseCaptureUnit::endTakeAtMove() {
    refusedMonitor_ = true;
    running_ = false;
    checkingMove_ = false;
    if (stream_ && streamIsReady()) {
        if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(cork);
    }
    pa_threaded_mainloop_signal(connection_->mainloop(), 0);
}

void PulseCaptureUnit::cancelMoveCheck() {
    checkingMove_ = false;
    if (!moveCheck_) return;
    pa_operation_cancel(moveCheck_);
    pa_operation_unref(moveCheck_);
    moveCheck_ = nullptr;
}

void PulseCaptureUnit::receive(const float* samples, std::size_t frames) {
    // A hole (no data) is audio the server lost; silence of the same length keeps the timing.
    while (frames > 0) {
        const std::size_t n = std::min<std::size_t>(frames, maxFramesPerSlice_);
        const float* chunk = samples ? samples : silence_.data();
        if (!voiceProcessing_) {
            deliver(chunk, static_cast<std::uint32_t>(n));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                block_[blockFill_++] = chunk[i];
                if (blockFill_ == block_.size()) {
                    suppressor_->process(block_.data());
                    deliver(block_.data(), static_cast<std::uint32_t>(block_.size()));
                    blockFill_ = 0;
                }
            }
        }
        if (samples) samples += n;
        frames -= n;
    }
}

void PulseCaptureUnit::deliver(const float* samples, std::uint32_t frames) {
    slice_ = samples;
    sliceFrames_ = frames;
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{sampleTime_, nowNanoseconds()};
    inputCallback_.inputProc(inputCallback_.inputProcRefCon, &flags, &timestamp, 1, frames, nullptr);
    sampleTime_ += frames;
    slice_ = nullptr;
    sliceFrames_ = 0;
}

// The input callback learns of a failure to read the stream the way it learns of any capture
// failure: its next render fails, so the recording ends through the usual failure path.
void PulseCaptureUnit::fail(OSStatus status) {
    if (failure_) return;
    failure_ = status;
    running_ = false;
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{sampleTime_, nowNanoseconds()};
    inputCallback_.inputProc(inputCallback_.inputProcRefCon, &flags, &timestamp, 1, 1, nullptr);
}

void PulseCaptureUnit::disconnect() {
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    cancelMoveCheck();
    if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    running_ = false;
}

bool PulseCaptureUnit::streamIsReady() const { return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY; }

}  // namespace parlo
