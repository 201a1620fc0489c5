/*
 * Answers a set of audio-object, audio-unit and audio-file calls on top of a PulseAudio
 * connection. Property reads go through readWords, which decodes a numeric object id (system
 * object, source, a source's stream, or sink, as encoded by PulseObjectIds). Together with a
 * selector, it yields a status and a list of 32-bit words by querying PulseIntrospection on each
 * call. Audio-unit handles are heap PulseCaptureUnit pointers and file handles are heap
 * WavFileWriter pointers, cast to the opaque reference types; each call casts them back, and the
 * Dispose calls delete them. The shared connection is reopened lazily under a mutex whenever the
 * cached one has died.
 */
#include "linux/audio/PulseAudioHardware.h"

#include "linux/audio/PulseCaptureUnit.h"
#include "linux/audio/PulseIntrospection.h"
#include "linux/audio/PulseObjectIds.h"
#include "linux/audio/PulseStatus.h"
#include "linux/audio/WavFileWriter.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace parlo {
namespace {

constexpr OSStatus kAudioHardwareNotRunningError = PulseStatus::kNotRunning;
constexpr OSStatus kAudioFileUnsupportedDataFormatError = PulseStatus::kUnsupportedDataFormat;
constexpr OSStatus kAudioFileUnsupportedFileTypeError = PulseStatus::kUnsupportedFileType;
constexpr OSStatus kAudioComponentErr_InstanceInvalidated = PulseStatus::kInstanceInvalidated;
// Returned for null out-pointers, unknown components and malformed buffers.
constexpr OSStatus kParamErr = -50;

// Two distinct addresses stand for the two components; they are never dereferenced.
char plainComponentTag;
char voiceComponentTag;
// audioComponentFindNext hands these out, and audioComponentInstanceNew compares against them to
// choose plain or voice-processing capture.
AudioComponent plainComponent() { return reinterpret_cast<AudioComponent>(&plainComponentTag); }
AudioComponent voiceComponent() { return reinterpret_cast<AudioComponent>(&voiceComponentTag); }

// The unit must come from audioComponentInstanceNew and must not yet have been disposed.
PulseCaptureUnit* unitOf(AudioUnit unit) { return reinterpret_cast<PulseCaptureUnit*>(unit); }
WavFileWriter* writerOf(ExtAudioFileRef file) { return reinterpret_cast<WavFileWriter*>(file); }

// Buses other than these three fall through to built-in for hardware sources and unknown for the
// rest.
std::uint32_t transportOf(const PulseSourceInfo& source) {
    if (source.bus == "usb") return kAudioDeviceTransportTypeUSB;
    if (source.bus == "bluetooth") return kAudioDeviceTransportTypeBluetooth;
    if (source.bus == "pci") return kAudioDeviceTransportTypePCI;
    // Filter and virtual sources stay "unknown", not virtual: users record through them.
    return source.isHardware ? kAudioDeviceTransportTypeBuiltIn : kAudioDeviceTransportTypeUnknown;
}

// A zero status with no values is a valid empty list, as returned for a source's output streams or
// a sink's streams.
struct Words {
    OSStatus status = 0;
    std::vector<std::uint32_t> values;
};

Words readWords(const PulseConnection& connection, AudioObjectID object, const AudioObjectPropertyAddress& address) {
    if (object == kAudioObjectSystemObject) {
        switch (address.selector) {
        case kAudioHardwarePropertyDevices: {
            Words words;
            // Every source PulseIntrospection lists is included, monitors among them, each under
            // its source id.
            for (const auto& source : PulseIntrospection::sources(connection))
                words.values.push_back(PulseObjectIds::source(source.index));
            return words;
        }
        case kAudioHardwarePropertyDefaultInputDevice: {
            const auto defaults = PulseIntrospection::defaults(connection);
            // A failed defaults query reports the connection's last error. A default name that no
            // longer resolves to a source reports a bad object instead.
            if (!defaults) return {connection.lastError(), {}};
            const auto source = PulseIntrospection::source(connection, defaults->source);
            if (!source) return {kAudioHardwareBadObjectError, {}};
            return {0, {PulseObjectIds::source(source->index)}};
        }
        case kAudioHardwarePropertyDefaultOutputDevice: {
            const auto defaults = PulseIntrospection::defaults(connection);
            if (!defaults) return {connection.lastError(), {}};
            // The default output resolves to a sink id, although sinks answer almost nothing else
            // below.
            const auto sink = PulseIntrospection::sinkIndex(connection, defaults->sink);
            if (!sink) return {kAudioHardwareBadObjectError, {}};
            return {0, {PulseObjectIds::sink(*sink)}};
        }
        default:
            return {kAudioHardwareUnknownPropertyError, {}};
        }
    }
    if (const auto index = PulseObjectIds::sourceIndex(object)) {
        const auto source = PulseIntrospection::source(connection, *index);
        if (!source) return {kAudioHardwareBadObjectError, {}};
        switch (address.selector) {
        case kAudioDevicePropertyStreams:
            // A source has only input streams: output scope yields an empty list with success, and
            // any other scope yields the one stream id derived from the source index.
            if (address.scope == kAudioObjectPropertyScopeOutput) return {};
            return {0, {PulseObjectIds::sourceStream(*index)}};
        case kAudioDevicePropertyTransportType:
            return {0, {transportOf(*source)}};
        default:
            return {kAudioHardwareUnknownPropertyError, {}};
        }
    }
    // A stream id decodes back to its source and answers only its terminal type. Monitor sources
    // report a speaker, all others a microphone.
    if (const auto index = PulseObjectIds::streamSourceIndex(object)) {
        if (address.selector != kAudioStreamPropertyTerminalType) return {kAudioHardwareUnknownPropertyError, {}};
        const auto source = PulseIntrospection::source(connection, *index);
        if (!source) return {kAudioHardwareBadObjectError, {}};
        return {0, {source->isMonitor ? kAudioStreamTerminalTypeSpeaker : kAudioStreamTerminalTypeMicrophone}};
    }
    // Sinks report an empty stream list and no other property.
    if (PulseObjectIds::sinkIndex(object)) {
        if (address.selector == kAudioDevicePropertyStreams) return {};
        return {kAudioHardwareUnknownPropertyError, {}};
    }
    // The id is not one of the four kinds decoded above.
    return {kAudioHardwareBadObjectError, {}};
}

}  // namespace

PulseAudioHardware::PulseAudioHardware(std::chrono::milliseconds connectTimeout) : connectTimeout_(connectTimeout) {}

PulseAudioHardware::~PulseAudioHardware() = default;

// Returns the cached connection while it is alive, and otherwise connects anew within
// connectTimeout_. A failed connect caches null, so the next call tries again. The lock means
// concurrent callers share one reconnection attempt.
std::shared_ptr<PulseConnection> PulseAudioHardware::connection() {
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->isAlive()) return connection_;
    connection_ = PulseConnection::connect(connectTimeout_);
    return connection_;
}

OSStatus PulseAudioHardware::audioObjectGetPropertyDataSize(AudioObjectID object,
                                                            const AudioObjectPropertyAddress& address,
                                                            std::uint32_t* outDataSize) {
    if (!outDataSize) return kParamErr;
    const auto live = connection();
    if (!live) return kAudioHardwareNotRunningError;
    const Words words = readWords(*live, object, address);
    if (words.status) return words.status;
    *outDataSize = static_cast<std::uint32_t>(words.values.size() * sizeof(std::uint32_t));
    return 0;
}

OSStatus PulseAudioHardware::audioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                        std::uint32_t* ioDataSize, void* outData) {
    // A null outData is allowed only with a zero size. That call succeeds and reports a size of 0.
    if (!ioDataSize || (!outData && *ioDataSize > 0)) return kParamErr;
    const auto live = connection();
    if (!live) return kAudioHardwareNotRunningError;
    const Words words = readWords(*live, object, address);
    if (words.status) return words.status;
    // Whole values only: a list that grew since its size was read is cut, never split.
    const std::size_t count = std::min<std::size_t>(words.values.size(), *ioDataSize / sizeof(std::uint32_t));
    if (count) std::memcpy(outData, words.values.data(), count * sizeof(std::uint32_t));
    *ioDataSize = static_cast<std::uint32_t>(count * sizeof(std::uint32_t));
    return 0;
}

OSStatus PulseAudioHardware::audioObjectGetPropertyString(AudioObjectID object,
                                                          const AudioObjectPropertyAddress& address,
                                                          std::optional<std::string>* outValue) {
    if (!outValue) return kParamErr;
    // Only two string properties exist: the name is the Pulse description and the UID is the Pulse
    // name.
    if (address.selector != kAudioObjectPropertyName && address.selector != kAudioDevicePropertyDeviceUID)
        return kAudioHardwareUnknownPropertyError;
    const bool wantsName = address.selector == kAudioObjectPropertyName;
    const auto live = connection();
    if (!live) return kAudioHardwareNotRunningError;
    if (const auto index = PulseObjectIds::sourceIndex(object)) {
        const auto source = PulseIntrospection::source(*live, *index);
        if (!source) return kAudioHardwareBadObjectError;
        *outValue = wantsName ? source->description : source->name;
        return 0;
    }
    // Sinks have no cached info record, so their strings are looked up one call at a time.
    if (const auto index = PulseObjectIds::sinkIndex(object)) {
        const auto value = wantsName ? PulseIntrospection::sinkDescription(*live, *index)
                                     : PulseIntrospection::sinkName(*live, *index);
        if (!value) return kAudioHardwareBadObjectError;
        *outValue = value;
        return 0;
    }
    return kAudioHardwareBadObjectError;
}

AudioComponent PulseAudioHardware::audioComponentFindNext(AudioComponent previous,
                                                          const AudioComponentDescription& description) {
    // Each component exists once, so any continued search with a non-null previous ends at once.
    // Only output-type descriptions match, and manufacturer 0 acts as a wildcard.
    if (previous || description.componentType != kAudioUnitType_Output) return nullptr;
    if (description.componentManufacturer != 0 && description.componentManufacturer != kAudioUnitManufacturer_System)
        return nullptr;
    AudioComponent component = nullptr;
    if (description.componentSubType == kAudioUnitSubType_HALOutput) component = plainComponent();
    if (description.componentSubType == kAudioUnitSubType_VoiceProcessingIO) component = voiceComponent();
    if (!component) return nullptr;
    // Without a reachable server there is nothing to capture with.
    return connection() ? component : nullptr;
}

OSStatus PulseAudioHardware::audioComponentInstanceNew(AudioComponent component, AudioUnit* outInstance) {
    if (!outInstance || (component != plainComponent() && component != voiceComponent())) return kParamErr;
    const auto live = connection();
    if (!live) return kAudioHardwareNotRunningError;
    *outInstance = reinterpret_cast<AudioUnit>(new PulseCaptureUnit(live, component == voiceComponent()));
    return 0;
}

OSStatus PulseAudioHardware::audioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                                  AudioUnitElement element, const void* data, std::uint32_t dataSize) {
    // Each forwarding call below detects only a null handle as invalid.
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unitOf(unit)->setProperty(property, scope, element, data, dataSize);
}

OSStatus PulseAudioHardware::audioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                                  AudioUnitElement element, void* outData, std::uint32_t* ioDataSize) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unitOf(unit)->getProperty(property, scope, element, outData, ioDataSize);
}

OSStatus PulseAudioHardware::audioUnitInitialize(AudioUnit unit) {
    return unit ? unitOf(unit)->initialize() : kAudioComponentErr_InstanceInvalidated;
}

OSStatus PulseAudioHardware::audioOutputUnitStart(AudioUnit unit) {
    return unit ? unitOf(unit)->start() : kAudioComponentErr_InstanceInvalidated;
}

OSStatus PulseAudioHardware::audioOutputUnitStop(AudioUnit unit) {
    return unit ? unitOf(unit)->stop() : kAudioComponentErr_InstanceInvalidated;
}

OSStatus PulseAudioHardware::audioUnitUninitialize(AudioUnit unit) {
    return unit ? unitOf(unit)->uninitialize() : kAudioComponentErr_InstanceInvalidated;
}

OSStatus PulseAudioHardware::audioComponentInstanceDispose(AudioUnit unit) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    // The handle dangles after this, and passing it again is not detected.
    delete unitOf(unit);
    return 0;
}

OSStatus PulseAudioHardware::audioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                             std::uint32_t inOutputBusNumber, std::uint32_t inNumberFrames,
                                             AudioBufferList* ioData) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    // Only bus 1 renders; any other bus is refused before reaching the unit.
    if (inOutputBusNumber != 1) return kAudioUnitErr_InvalidPropertyValue;
    return unitOf(unit)->render(inNumberFrames, ioData);
}

OSStatus PulseAudioHardware::extAudioFileWriteAsync(ExtAudioFileRef file, std::uint32_t inNumberFrames,
                                                    const AudioBufferList* ioData) {
    if (!file) return kParamErr;
    // Zero frames with a null buffer list is passed straight through as writeAsync(nullptr, 0).
    if (inNumberFrames == 0 && !ioData) return writerOf(file)->writeAsync(nullptr, 0);
    // Only the first buffer is read, as mono floats. It must hold every frame; for example, 512
    // frames need at least 2048 bytes.
    if (!ioData || ioData->numberBuffers < 1 || !ioData->buffers || !ioData->buffers[0].data ||
        ioData->buffers[0].dataByteSize < inNumberFrames * sizeof(float))
        return kParamErr;
    return writerOf(file)->writeAsync(static_cast<const float*>(ioData->buffers[0].data), inNumberFrames);
}

OSStatus PulseAudioHardware::extAudioFileCreateWithURL(const std::filesystem::path& path, AudioFileTypeID fileType,
                                                       const AudioStreamBasicDescription& format, std::uint32_t flags,
                                                       ExtAudioFileRef* outFile) {
    if (!outFile) return kParamErr;
    *outFile = nullptr;
    // Only WAVE files can be created.
    if (fileType != kAudioFileWAVEType) return kAudioFileUnsupportedFileTypeError;
    // The writer produces one format only: the one every recording uses.
    const bool recordingFormat = format.formatID == kAudioFormatLinearPCM &&
                                 (format.formatFlags & kAudioFormatFlagIsSignedInteger) &&
                                 !(format.formatFlags & kAudioFormatFlagIsFloat) &&
                                 format.sampleRate == WavFileWriter::kFileRate && format.channelsPerFrame == 1 &&
                                 format.bitsPerChannel == 16;
    if (!recordingFormat) return kAudioFileUnsupportedDataFormatError;
    auto writer = std::make_unique<WavFileWriter>();
    // A nonzero status from create is returned as is. The unique_ptr then deletes the writer, so
    // *outFile stays null.
    if (const int status = writer->create(path, (flags & kAudioFileFlags_EraseFile) != 0)) return status;
    *outFile = reinterpret_cast<ExtAudioFileRef>(writer.release());
    return 0;
}

OSStatus PulseAudioHardware::extAudioFileSetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property,
                                                     std::uint32_t dataSize, const void* data) {
    if (!file) return kParamErr;
    // Only the client data format can be set. It must be 32-bit float mono with a positive rate,
    // and only the rate is passed on to the writer.
    if (property != kExtAudioFileProperty_ClientDataFormat) return kAudioHardwareUnknownPropertyError;
    AudioStreamBasicDescription format;
    // The size is checked before the copy, so a short buffer is never read past its end.
    if (!data || dataSize < sizeof(format)) return kParamErr;
    std::memcpy(&format, data, sizeof(format));
    const bool floatMono = format.formatID == kAudioFormatLinearPCM && (format.formatFlags & kAudioFormatFlagIsFloat) &&
                           format.bitsPerChannel == 32 && format.channelsPerFrame == 1 && format.sampleRate > 0;
    if (!floatMono) return kAudioFileUnsupportedDataFormatError;
    return writerOf(file)->setClientFormat(format.sampleRate);
}

OSStatus PulseAudioHardware::extAudioFileDispose(ExtAudioFileRef file) {
    if (!file) return kParamErr;
    // The writer is deleted when this returns, whatever status dispose() gives, so the handle is
    // gone even after a failure.
    std::unique_ptr<WavFileWriter> writer(writerOf(file));
    return writer->dispose();
}

std::string PulseAudioHardware::statusDescription(OSStatus status) const { return PulseStatus::describe(status); }

// The file writer reports errno values.
bool PulseAudioHardware::statusMeansDiskFull(OSStatus status) const { return status == ENOSPC || status == EDQUOT; }

}  // namespace parlo
