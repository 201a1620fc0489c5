/*
 * Stands in for the audio hardware layer in tests, answering device, audio unit and audio file
 * calls from scripted fields and logging what callers do. Most unit and file calls pass through
 * record, which appends a line to the log, returns any status scripted for that key with failOn,
 * and then runs onCall. Units and files are heap objects whose addresses serve as handles; they
 * are never erased, only marked disposed, and each lookup checks a handle against them. Units go
 * through create, initialize and start, and a file must be primed by a zero-frame write before
 * data writes. deliver and renderOutput play the hardware threads by calling the running unit's
 * stored callbacks, and mutex_ guards the log, failures, units and files while the scripted fields
 * are read without it.
 */
#include "fakes/FakeAudioHardware.h"

#include "speech/Pcm16Wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace parlo::test {

namespace {

// Turns a four-character code into its four characters, highest byte first, so logged lines show
// the code as text rather than as a number.
std::string code(FourCharCode value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((value >> shift) & 0xff);
    return text;
}

// Any two distinct addresses: the fake keeps no component objects.
char halComponent;
char voiceProcessingComponent;

// Fails with InvalidPropertyValue when either pointer is null or the caller's buffer is smaller
// than the value; on success it writes the value's exact size back, as a property read reports the
// bytes it filled.
template <typename T>
OSStatus copyOut(const T& value, void* outData, std::uint32_t* ioDataSize) {
    if (!outData || !ioDataSize || *ioDataSize < sizeof value) return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(outData, &value, sizeof value);
    *ioDataSize = sizeof value;
    return 0;
}

// Copies through memcpy so the caller's bytes need no particular alignment for T; it reads
// sizeof(T) bytes whatever size the caller passed.
template <typename T>
T copyIn(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

FakeAudioHardware::FakeAudioHardware() = default;
FakeAudioHardware::~FakeAudioHardware() = default;

// Keys match the logged line up to " = ", so a set call is failed by its "set <property> <scope>
// <element>" key with no value; a second call for the same key replaces the status.
void FakeAudioHardware::failOn(const std::string& call, OSStatus status) {
    std::lock_guard lock(mutex_);
    failures_[call] = status;
}

void FakeAudioHardware::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Failures are looked up by key alone, so the detail never changes the answer. onCall runs after
// the lock is released, so a hook can block the caller or call calls() without deadlocking on
// mutex_.
OSStatus FakeAudioHardware::record(const std::string& key, const std::string& detail) {
    std::string line = detail.empty() ? key : key + " = " + detail;
    OSStatus status = 0;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(line);
        auto failure = failures_.find(key);
        if (failure != failures_.end()) status = failure->second;
    }
    if (onCall) onCall(line);
    return status;
}

std::vector<std::string> FakeAudioHardware::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeAudioHardware::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Disposed units stay in units_, so this counts every unit whose dispose never succeeded, whether
// running, initialized or neither.
int FakeAudioHardware::liveUnits() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(units_.begin(), units_.end(), [](const auto& u) { return !u->disposed; }));
}

int FakeAudioHardware::runningUnits() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(units_.begin(), units_.end(), [](const auto& u) { return u->running; }));
}

// Dispose marks a file even when its status fails, so a failing dispose still lowers this count.
int FakeAudioHardware::openFiles() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto& f) { return !f->disposed; }));
}

// Returns copies, so a test reads a snapshot that later writes and disposal don't change.
std::vector<FakeAudioHardware::File> FakeAudioHardware::files() const {
    std::lock_guard lock(mutex_);
    std::vector<File> copies;
    for (const auto& file : files_) copies.push_back(*file);
    return copies;
}

// Looks at the most recently created unit even if it has since been disposed; false when no unit
// was created.
bool FakeAudioHardware::lastUnitWasVoiceProcessing() const {
    std::lock_guard lock(mutex_);
    return !units_.empty() && units_.back()->voiceProcessing;
}

// Handles are addresses of owned units; the candidate is compared with each before use, so a stale
// or foreign handle is never dereferenced and gets nullptr, as does a disposed unit. The pointer
// stays valid after the lock is released because units are never erased.
FakeAudioHardware::Unit* FakeAudioHardware::unitFor(AudioUnit unit) {
    auto* candidate = reinterpret_cast<Unit*>(unit);
    std::lock_guard lock(mutex_);
    for (const auto& u : units_)
        if (u.get() == candidate && !u->disposed) return candidate;
    return nullptr;
}

// Same handle check as unitFor, for files.
FakeAudioHardware::File* FakeAudioHardware::fileFor(ExtAudioFileRef file) {
    auto* candidate = reinterpret_cast<File*>(file);
    std::lock_guard lock(mutex_);
    for (const auto& f : files_)
        if (f.get() == candidate && !f->disposed) return candidate;
    return nullptr;
}

// Reads the scripted devices without the lock, so devices must not change while calls run; the
// first device with the id wins.
const FakeAudioHardware::Device* FakeAudioHardware::device(AudioObjectID id) const {
    for (const auto& d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

// --- devices ---

OSStatus FakeAudioHardware::audioObjectGetPropertyDataSize(AudioObjectID object,
                                                           const AudioObjectPropertyAddress& address,
                                                           std::uint32_t* outDataSize) {
    // Each call counts as one property read.
    ++propertyReads_;
    if (object == kAudioObjectSystemObject && address.selector == kAudioHardwarePropertyDevices) {
        if (deviceListFails) return kAudioHardwareUnknownPropertyError;
        *outDataSize = static_cast<std::uint32_t>(devices.size() * sizeof(AudioObjectID));
        return 0;
    }
    if (address.selector == kAudioDevicePropertyStreams) {
        const Device* d = device(object);
        if (!d) return kAudioHardwareBadObjectError;
        if (d->streamListFails) return kAudioHardwareUnknownPropertyError;
        // Input scope picks inputTerminalTypes and any other scope picks outputs; the size counts
        // every stream, including those whose terminal-type read would fail.
        const auto& streams =
            address.scope == kAudioObjectPropertyScopeInput ? d->inputTerminalTypes : d->outputTerminalTypes;
        *outDataSize = static_cast<std::uint32_t>(streams.size() * sizeof(AudioObjectID));
        return 0;
    }
    // Any other property is sized by reading it into a 64-byte scratch buffer and reporting how
    // many bytes the read filled, so size and data agree; a failing read passes its status through
    // and leaves outDataSize unset.
    std::uint32_t size = 64;
    std::vector<char> scratch(size);
    OSStatus status = audioObjectGetPropertyData(object, address, &size, scratch.data());
    // Undoes the nested read's increment, so one size query counts once.
    --propertyReads_;
    if (status == 0) *outDataSize = size;
    return status;
}

OSStatus FakeAudioHardware::audioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                       std::uint32_t* ioDataSize, void* outData) {
    ++propertyReads_;
    // Copies as many whole ids as fit and reports the bytes copied: a 10-byte buffer and three ids
    // give min(10, 12) = 10, rounded down to 8, so two ids are copied and ioDataSize becomes 8. It
    // never fails, even for a zero-size buffer.
    auto copyIDs = [&](const std::vector<AudioObjectID>& ids) -> OSStatus {
        std::uint32_t bytes = std::min<std::uint32_t>(*ioDataSize, static_cast<std::uint32_t>(ids.size() * 4));
        bytes -= bytes % 4;
        if (bytes) std::memcpy(outData, ids.data(), bytes);
        *ioDataSize = bytes;
        return 0;
    };
    // The system object answers only the two defaults and the device list; an unset default fails
    // the read.
    if (object == kAudioObjectSystemObject) {
        switch (address.selector) {
        case kAudioHardwarePropertyDefaultInputDevice:
            return defaultInputDevice ? copyOut(*defaultInputDevice, outData, ioDataSize)
                                      : kAudioHardwareUnknownPropertyError;
        case kAudioHardwarePropertyDefaultOutputDevice:
            return defaultOutputDevice ? copyOut(*defaultOutputDevice, outData, ioDataSize)
                                       : kAudioHardwareUnknownPropertyError;
        case kAudioHardwarePropertyDevices: {
            if (deviceListFails) return kAudioHardwareUnknownPropertyError;
            std::vector<AudioObjectID> ids;
            for (const auto& d : devices) ids.push_back(d.id);
            return copyIDs(ids);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
        }
    }
    // A device id answers its stream list and transport type; stream ids are derived, e.g. device
    // 3 gives inputs 301, 302 and outputs 351, 352.
    if (const Device* d = device(object)) {
        if (address.selector == kAudioDevicePropertyStreams) {
            if (d->streamListFails) return kAudioHardwareUnknownPropertyError;
            bool input = address.scope == kAudioObjectPropertyScopeInput;
            const auto& streams = input ? d->inputTerminalTypes : d->outputTerminalTypes;
            std::vector<AudioObjectID> ids;
            for (std::size_t i = 0; i < streams.size(); ++i)
                ids.push_back(input ? inputStreamID(d->id, i) : outputStreamID(d->id, i));
            return copyIDs(ids);
        }
        if (address.selector == kAudioDevicePropertyTransportType)
            return d->transportType ? copyOut(*d->transportType, outData, ioDataSize)
                                    : kAudioHardwareUnknownPropertyError;
        return kAudioHardwareUnknownPropertyError;
    }
    // Anything else is taken for a stream: every device's derived stream ids are searched, and an
    // id that matches none gives BadObject.
    if (address.selector == kAudioStreamPropertyTerminalType) {
        for (const auto& d : devices) {
            for (std::size_t i = 0; i < d.inputTerminalTypes.size(); ++i)
                if (inputStreamID(d.id, i) == object)
                    return d.inputTerminalTypes[i] ? copyOut(*d.inputTerminalTypes[i], outData, ioDataSize)
                                                   : kAudioHardwareUnknownPropertyError;
            for (std::size_t i = 0; i < d.outputTerminalTypes.size(); ++i)
                if (outputStreamID(d.id, i) == object)
                    return d.outputTerminalTypes[i] ? copyOut(*d.outputTerminalTypes[i], outData, ioDataSize)
                                                    : kAudioHardwareUnknownPropertyError;
        }
    }
    return kAudioHardwareBadObjectError;
}

// An id that is not a device gives BadObject. The name read fails when no name is scripted, but
// the UID read always succeeds and may hand back an empty optional.
OSStatus FakeAudioHardware::audioObjectGetPropertyString(AudioObjectID object,
                                                         const AudioObjectPropertyAddress& address,
                                                         std::optional<std::string>* outValue) {
    ++propertyReads_;
    const Device* d = device(object);
    if (!d) return kAudioHardwareBadObjectError;
    if (address.selector == kAudioObjectPropertyName) {
        if (!d->name) return kAudioHardwareUnknownPropertyError;
        *outValue = d->name;
        return 0;
    }
    if (address.selector == kAudioDevicePropertyDeviceUID) {
        *outValue = d->uid;
        return 0;
    }
    return kAudioHardwareUnknownPropertyError;
}

// --- units ---

AudioComponent FakeAudioHardware::audioComponentFindNext(AudioComponent previous,
                                                         const AudioComponentDescription& description) {
    // The search is logged before any check, so even a search that finds nothing leaves a line.
    record("findNext", code(description.componentType) + "/" + code(description.componentSubType) + "/" +
                           code(description.componentManufacturer));
    // Only the first search step can find anything: a non-null previous ends the iteration, and
    // only the output-type HAL and voice-processing subtypes are known, each gated by its
    // availability flag.
    if (previous || description.componentType != kAudioUnitType_Output) return nullptr;
    if (description.componentSubType == kAudioUnitSubType_HALOutput && halAvailable)
        return reinterpret_cast<AudioComponent>(&halComponent);
    if (description.componentSubType == kAudioUnitSubType_VoiceProcessingIO && vpioAvailable)
        return reinterpret_cast<AudioComponent>(&voiceProcessingComponent);
    return nullptr;
}

OSStatus FakeAudioHardware::audioComponentInstanceNew(AudioComponent component, AudioUnit* outInstance) {
    // A scripted failure returns before any unit exists, leaving outInstance untouched.
    OSStatus status = record("new");
    if (status != 0) return status;
    // Simulates a success that yields no instance.
    if (newReturnsNoUnit) {
        *outInstance = nullptr;
        return 0;
    }
    auto unit = std::make_unique<Unit>();
    // The component address tells which kind was asked for; any component other than the
    // voice-processing one gives a plain unit.
    unit->voiceProcessing = component == reinterpret_cast<AudioComponent>(&voiceProcessingComponent);
    {
        std::lock_guard lock(mutex_);
        // The unit lives in a unique_ptr, so its address, used as the handle, stays fixed while
        // units_ grows.
        units_.push_back(std::move(unit));
        *outInstance = reinterpret_cast<AudioUnit>(units_.back().get());
    }
    return 0;
}

OSStatus FakeAudioHardware::audioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                                 AudioUnitElement element, const void* data, std::uint32_t dataSize) {
    // The detail shows the value: the id for EnableIO and CurrentDevice, the sample rate truncated
    // to an integer for stream formats, whether a callback carries context, the ducking mode and
    // level, and otherwise the byte count.
    std::string key = "set " + std::to_string(property) + " " + std::to_string(scope) + " " + std::to_string(element);
    std::string detail;
    switch (property) {
    case kAudioOutputUnitProperty_EnableIO:
    case kAudioOutputUnitProperty_CurrentDevice:
        detail = std::to_string(copyIn<std::uint32_t>(data));
        break;
    case kAudioUnitProperty_StreamFormat:
        detail = std::to_string(static_cast<long long>(copyIn<AudioStreamBasicDescription>(data).sampleRate));
        break;
    case kAudioOutputUnitProperty_SetInputCallback:
    case kAudioUnitProperty_SetRenderCallback:
        detail = copyIn<AURenderCallbackStruct>(data).inputProcRefCon ? "callback+context" : "callback";
        break;
    case kAUVoiceIOProperty_OtherAudioDuckingConfiguration: {
        auto ducking = copyIn<AUVoiceIOOtherAudioDuckingConfiguration>(data);
        detail = std::string(ducking.enableAdvancedDucking ? "advanced" : "plain") + "/" +
                 std::to_string(ducking.duckingLevel);
        break;
    }
    default:
        detail = std::to_string(dataSize) + " bytes";
    }
    // The call is logged and its scripted failure applied before the handle is checked, so a
    // failing set leaves the unit unchanged.
    OSStatus status = record(key, detail);
    if (status != 0) return status;
    Unit* u = unitFor(unit);
    if (!u) return kAudioUnitErr_Uninitialized;
    std::lock_guard lock(mutex_);
    // Only the device, the two callbacks and the capture format are kept; EnableIO, ducking and
    // other properties are logged without state. CurrentDevice is kept per element.
    switch (property) {
    case kAudioOutputUnitProperty_CurrentDevice:
        u->currentDevice[element] = copyIn<AudioObjectID>(data);
        break;
    case kAudioOutputUnitProperty_SetInputCallback:
        u->inputCallback = copyIn<AURenderCallbackStruct>(data);
        break;
    case kAudioUnitProperty_SetRenderCallback:
        u->renderCallback = copyIn<AURenderCallbackStruct>(data);
        break;
    case kAudioUnitProperty_StreamFormat:
        // Only the output scope of element 1 counts as the capture format; a stream format set
        // anywhere else is dropped.
        if (scope == kAudioUnitScope_Output && element == 1)
            u->captureFormat = copyIn<AudioStreamBasicDescription>(data);
        break;
    default:
        break;
    }
    return 0;
}

OSStatus FakeAudioHardware::audioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                                 AudioUnitElement element, void* outData, std::uint32_t* ioDataSize) {
    OSStatus status =
        record("get " + std::to_string(property) + " " + std::to_string(scope) + " " + std::to_string(element));
    if (status != 0) return status;
    Unit* u = unitFor(unit);
    if (!u) return kAudioUnitErr_Uninitialized;
    switch (property) {
    case kAudioUnitProperty_StreamFormat: {
        // The same format answers every scope and element; only the sample rate follows the
        // script.
        AudioStreamBasicDescription format{microphoneSampleRate, kAudioFormatLinearPCM,
                                           kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 8, 1, 8, 2, 32};
        return copyOut(format, outData, ioDataSize);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return copyOut(maxFramesPerSlice, outData, ioDataSize);
    case kParloUnitProperty_TakeLostMicrophone:
        // The flag is widened to a 32-bit 0 or 1.
        return copyOut(static_cast<std::uint32_t>(takeLostMicrophone), outData, ioDataSize);
    case kAudioOutputUnitProperty_CurrentDevice: {
        std::lock_guard lock(mutex_);
        // substituteDevice wins over what was set; an element never set reads 0, since the map's
        // operator[] inserts a default entry.
        AudioObjectID current = substituteDevice ? *substituteDevice : u->currentDevice[element];
        return copyOut(current, outData, ioDataSize);
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus FakeAudioHardware::audioUnitInitialize(AudioUnit unit) {
    OSStatus status = record("initialize");
    if (status != 0) return status;
    Unit* u = unitFor(unit);
    if (!u) return kAudioUnitErr_Uninitialized;
    std::lock_guard lock(mutex_);
    u->initialized = true;
    return 0;
}

OSStatus FakeAudioHardware::audioOutputUnitStart(AudioUnit unit) {
    OSStatus status = record("start");
    if (status != 0) return status;
    Unit* u = unitFor(unit);
    // Start needs initialize first: a unit only created, or uninitialized again, answers
    // Uninitialized and stays stopped.
    if (!u || !u->initialized) return kAudioUnitErr_Uninitialized;
    std::lock_guard lock(mutex_);
    u->running = true;
    return 0;
}

OSStatus FakeAudioHardware::audioOutputUnitStop(AudioUnit unit) {
    OSStatus status = record("stop");
    // The handle is checked even when stop was scripted to fail, so a bad handle answers
    // Uninitialized ahead of the scripted status.
    Unit* u = unitFor(unit);
    if (!u) return kAudioUnitErr_Uninitialized;
    // A failing stop still reports its status, but the unit keeps running like a wedged device.
    if (status != 0) return status;
    std::lock_guard lock(mutex_);
    u->running = false;
    return 0;
}

OSStatus FakeAudioHardware::audioUnitUninitialize(AudioUnit unit) {
    OSStatus status = record("uninitialize");
    if (status != 0) return status;
    Unit* u = unitFor(unit);
    if (!u) return kAudioUnitErr_Uninitialized;
    std::lock_guard lock(mutex_);
    // Running is left as it is, so a started unit that is uninitialized still counts as running.
    u->initialized = false;
    return 0;
}

OSStatus FakeAudioHardware::audioComponentInstanceDispose(AudioUnit unit) {
    OSStatus status = record("dispose");
    if (status != 0) return status;
    Unit* u = unitFor(unit);
    if (!u) return kAudioUnitErr_Uninitialized;
    std::lock_guard lock(mutex_);
    // Dispose also stops the unit; afterwards unitFor rejects the handle, so every later call on
    // it answers Uninitialized. A failing dispose returns earlier and leaves the unit live.
    u->running = false;
    u->disposed = true;
    return 0;
}

OSStatus FakeAudioHardware::audioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                            std::uint32_t inOutputBusNumber, std::uint32_t inNumberFrames,
                                            AudioBufferList* ioData) {
    {
        // Render is never logged; only a status scripted for the bare key "render" is consulted.
        std::lock_guard lock(mutex_);
        auto failure = failures_.find("render");
        if (failure != failures_.end()) return failure->second;
    }
    Unit* u = unitFor(unit);
    // Only a running unit's bus 1 renders, and the caller must supply exactly one buffer of at
    // least four bytes per frame, e.g. 512 frames need 2048 bytes.
    if (!u || !u->running || inOutputBusNumber != 1) return kAudioUnitErr_Uninitialized;
    if (!ioData || ioData->numberBuffers != 1 || ioData->buffers[0].dataByteSize < inNumberFrames * sizeof(float))
        return kAudioUnitErr_InvalidPropertyValue;
    std::fill_n(static_cast<float*>(ioData->buffers[0].data), inNumberFrames, sampleValue);
    return 0;
}

namespace {

// Clamps to [-1, 1], scales by 32767 and truncates toward zero: 0.25 gives 8191 and -2.0 gives
// -32767.
std::vector<std::int16_t> pcm16(const float* samples, std::size_t count) {
    std::vector<std::int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    return pcm;
}

}  // namespace

OSStatus FakeAudioHardware::extAudioFileWriteAsync(ExtAudioFileRef file, std::uint32_t inNumberFrames,
                                                   const AudioBufferList* ioData) {
    OSStatus status = 0;
    // Only the zero-frame write that primes the file is logged; data writes skip the log and
    // answer only to a status scripted for "write".
    if (inNumberFrames == 0) {
        status = record("write 0");
    } else {
        std::lock_guard lock(mutex_);
        auto failure = failures_.find("write");
        if (failure != failures_.end()) status = failure->second;
    }
    if (status != 0) return status;
    File* f = fileFor(file);
    if (!f) return kAudioFileUnspecifiedError;
    std::lock_guard lock(mutex_);
    // A zero-frame write marks the file prepared; a data write before it fails, as does one
    // without exactly one buffer.
    if (inNumberFrames == 0) {
        f->prepared = true;
        return 0;
    }
    if (!f->prepared || !ioData || ioData->numberBuffers != 1) return kAudioFileUnspecifiedError;
    const auto* samples = static_cast<const float*>(ioData->buffers[0].data);
    // Samples are read as one float per frame.
    f->samples.insert(f->samples.end(), samples, samples + inNumberFrames);
    f->framesWritten += inNumberFrames;
    // In growing mode each slice reaches the disk at once as 16-bit samples, appended after the
    // placeholder header.
    if (writesGrowingPcm16) {
        const std::vector<std::int16_t> pcm = pcm16(samples, inNumberFrames);
        std::ofstream(f->path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
    return 0;
}

OSStatus FakeAudioHardware::extAudioFileCreateWithURL(const std::filesystem::path& path, AudioFileTypeID fileType,
                                                      const AudioStreamBasicDescription& format, std::uint32_t flags,
                                                      ExtAudioFileRef* outFile) {
    OSStatus status = record("createFile", code(fileType) + " " + std::to_string(static_cast<int>(format.sampleRate)) +
                                               " flags=" + std::to_string(flags));
    if (status != 0) return status;
    // Simulates a success without a handle; nothing touches the disk.
    if (createReturnsNoFile) {
        *outFile = nullptr;
        return 0;
    }
    // The file exists from creation: a zeroed header of Pcm16Wav::headerBytes that dispose
    // completes, or just "RIFF" with the floats appended at dispose. Truncating drops whatever an
    // earlier file left at the path.
    if (writesGrowingPcm16)
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(Pcm16Wav::headerBytes, '\0');
    else
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "RIFF";
    auto file = std::make_unique<File>();
    file->path = path;
    file->format = format;
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(file));
    *outFile = reinterpret_cast<ExtAudioFileRef>(files_.back().get());
    return 0;
}

OSStatus FakeAudioHardware::extAudioFileSetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property,
                                                    std::uint32_t dataSize, const void* data) {
    OSStatus status = record("setFile " + code(property));
    if (status != 0) return status;
    File* f = fileFor(file);
    if (!f) return kAudioFileUnspecifiedError;
    // Only a full-size client data format is kept; other properties and sizes are logged and
    // accepted without effect.
    if (property == kExtAudioFileProperty_ClientDataFormat && dataSize == sizeof(AudioStreamBasicDescription)) {
        std::lock_guard lock(mutex_);
        f->clientFormat = copyIn<AudioStreamBasicDescription>(data);
    }
    return 0;
}

OSStatus FakeAudioHardware::extAudioFileDispose(ExtAudioFileRef file) {
    OSStatus status = record("disposeFile");
    // The scripted status is kept but disposal goes on, so the caller sees the failure while the
    // file still closes.
    File* f = fileFor(file);
    if (!f) return kAudioFileUnspecifiedError;
    std::lock_guard lock(mutex_);
    f->disposed = true;  // the handle is gone whatever the status
    if (writesGrowingPcm16) {
        // The header the writer completes at the end; the samples are on disk already.
        const auto bytes = static_cast<std::uint32_t>(f->samples.size() * 2);
        // A 32-bit field as four bytes, lowest first.
        const auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        const std::string header = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + std::string{1, 0, 1, 0} +
                                   u32(Pcm16Wav::sampleRate) + u32(Pcm16Wav::sampleRate * 2) +
                                   std::string{2, 0, 16, 0} + "data" + u32(bytes);
        // Opened for reading and writing so the 44 header bytes overwrite the placeholder without
        // truncating the samples already on disk.
        std::fstream(f->path, std::ios::binary | std::ios::in | std::ios::out).write(header.data(), 44);
        return status;
    }
    // In plain mode the floats reach the file only now, raw after "RIFF" with no header fields.
    std::ofstream(f->path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(f->samples.data()),
               static_cast<std::streamsize>(f->samples.size() * sizeof(float)));
    return status;
}

// --- capture thread ---

OSStatus FakeAudioHardware::deliver(std::uint32_t frames) {
    AURenderCallbackStruct callback;
    {
        std::lock_guard lock(mutex_);
        // The first running unit in creation order is used; -1 also when that unit has no input
        // callback.
        auto running = std::find_if(units_.begin(), units_.end(), [](const auto& u) { return u->running; });
        if (running == units_.end() || !(*running)->inputCallback.inputProc) return -1;
        // The callback is copied and then called after the lock is released, so it can call
        // audioUnitRender, which takes mutex_ too.
        callback = (*running)->inputCallback;
    }
    AudioUnitRenderActionFlags flags = 0;
    // Host time is the fake clock moved by setUptime and advanceMilliseconds.
    AudioTimeStamp timeStamp{0, now_.load()};
    // Bus 1 with no buffer list; the callback gets samples only by calling audioUnitRender.
    return callback.inputProc(callback.inputProcRefCon, &flags, &timeStamp, 1, frames, nullptr);
}

OSStatus FakeAudioHardware::renderOutput(std::vector<float>& samples, AudioUnitRenderActionFlags& flags) {
    AURenderCallbackStruct callback;
    {
        std::lock_guard lock(mutex_);
        auto running = std::find_if(units_.begin(), units_.end(), [](const auto& u) { return u->running; });
        if (running == units_.end() || !(*running)->renderCallback.inputProc) return -1;
        callback = (*running)->renderCallback;
    }
    // Wraps the caller's vector as one buffer so the callback writes straight into samples; the
    // frame count is the vector's length, e.g. 256 samples make a 1024-byte buffer.
    AudioBuffer buffer{1, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()};
    AudioBufferList list{1, &buffer};
    AudioTimeStamp timeStamp{0, now_.load()};
    // Bus 0, with the caller's flags passed by address so the caller sees any the callback sets.
    return callback.inputProc(callback.inputProcRefCon, &flags, &timeStamp, 0,
                              static_cast<std::uint32_t>(samples.size()), &list);
}

}  // namespace parlo::test
