#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The audio hardware layer as the capture logic sees it: an output unit that delivers microphone
// samples through an input callback, an asynchronous audio-file writer, and read-only device
// properties. The calls, property numbers, scopes and elements are modelled on a classic
// audio-unit API so that the set-up sequence is plain data a fake can record and a backend can
// interpret.
//
// Threads and callers:
// - AudioCaptureUnit calls every unit and file operation from the recorder's serial queue, never
//   two at once. AudioDeviceManager and AudioRecorder read device properties from any thread, so
//   audioObjectGetPropertyDataSize / audioObjectGetPropertyData / audioObjectGetPropertyString
//   must be callable concurrently with everything else.
// - The backend calls the installed input callback on its own capture thread (the real-time
//   thread). Inside it the logic calls only audioUnitRender, extAudioFileWriteAsync and
//   uptimeNanoseconds; these three must not block, lock a contended mutex or allocate.
// - No input callback runs before audioOutputUnitStart, none runs any more once
//   audioOutputUnitStop or a successful audioComponentInstanceDispose has returned.
//
// Statuses: 0 is success, anything else a failure code that the logic reports with its cause in
// words (statusDescription).
//
// Object ids: 0 (kAudioObjectUnknown) means "no device" and is what a failed read yields; 1 is the
// system object. Input devices, output devices and streams share one id space, so a backend whose
// native indexes start at 0, or are counted separately for inputs and outputs, maps them into
// disjoint ranges from kAudioObjectFirstDeviceID up. Ids must stay the same while the device exists:
// the recorder routes to the id it was given.

namespace parlo {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;
using FourCharCode = std::uint32_t;
using AudioUnitPropertyID = std::uint32_t;
using AudioUnitScope = std::uint32_t;
using AudioUnitElement = std::uint32_t;
using AudioUnitRenderActionFlags = std::uint32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;
using ExtAudioFilePropertyID = std::uint32_t;
using AudioFileTypeID = std::uint32_t;
using AudioFormatID = std::uint32_t;

// 'abcd' as the big-endian 32-bit number the hardware layer uses for selectors and types.
constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (FourCharCode(static_cast<unsigned char>(code[0])) << 24) |
           (FourCharCode(static_cast<unsigned char>(code[1])) << 16) |
           (FourCharCode(static_cast<unsigned char>(code[2])) << 8) |
           FourCharCode(static_cast<unsigned char>(code[3]));
}

// Opaque handles. They are never defined: a backend casts its own object pointers to and from them.
struct OpaqueAudioComponent;
struct OpaqueAudioUnit;
struct OpaqueExtAudioFile;
using AudioComponent = OpaqueAudioComponent*;
using AudioUnit = OpaqueAudioUnit*;
using ExtAudioFileRef = OpaqueExtAudioFile*;

// --- objects and device properties ---------------------------------------------------------------

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr AudioObjectID kAudioObjectFirstDeviceID = 2;

inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCharCode("outp");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

// System object, global scope: one AudioObjectID / an array of AudioObjectID.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice = fourCharCode("dIn ");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCharCode("dOut");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCharCode("dev#");
// Device, input or output scope: array of 32-bit stream ids (stream ids share the object-id space).
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreams = fourCharCode("stm#");
// Stream, global scope: 32-bit terminal type.
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyTerminalType = fourCharCode("term");
// Device, global scope: 32-bit transport type.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyTransportType = fourCharCode("tran");
// Device, global scope: strings, read with audioObjectGetPropertyString.
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCharCode("lnam");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCharCode("uid ");

// Transport types. Only aggregate and virtual devices are kept out of the microphone list. Sound
// servers that route a microphone through filter or virtual sources (noise suppression, effects)
// report those as kAudioDeviceTransportTypeUnknown, so they stay listed: users pick them by name.
inline constexpr std::uint32_t kAudioDeviceTransportTypeUnknown = 0;
inline constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = fourCharCode("bltn");
inline constexpr std::uint32_t kAudioDeviceTransportTypeAggregate = fourCharCode("grup");
inline constexpr std::uint32_t kAudioDeviceTransportTypeVirtual = fourCharCode("virt");
inline constexpr std::uint32_t kAudioDeviceTransportTypeUSB = fourCharCode("usb ");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetooth = fourCharCode("blue");
inline constexpr std::uint32_t kAudioDeviceTransportTypePCI = fourCharCode("pci ");

// Terminal types. Playback types (a stream that plays sound, such as the monitor of an output)
// keep a device out of the microphone list: USB output terminals 0x0300-0x0307 and the four codes.
inline constexpr std::uint32_t kAudioStreamTerminalTypeUnknown = 0;
inline constexpr std::uint32_t kAudioStreamTerminalTypeMicrophone = fourCharCode("micr");
inline constexpr std::uint32_t kAudioStreamTerminalTypeHeadsetMicrophone = fourCharCode("hmic");
inline constexpr std::uint32_t kAudioStreamTerminalTypeLine = fourCharCode("line");
inline constexpr std::uint32_t kAudioStreamTerminalTypeSpeaker = fourCharCode("spkr");
inline constexpr std::uint32_t kAudioStreamTerminalTypeHeadphones = fourCharCode("hdph");
inline constexpr std::uint32_t kAudioStreamTerminalTypeLFESpeaker = fourCharCode("lfes");
inline constexpr std::uint32_t kAudioStreamTerminalTypeReceiverSpeaker = fourCharCode("rspk");
inline constexpr std::uint32_t kAudioStreamTerminalTypeUSBOutputUndefined = 0x0300;
inline constexpr std::uint32_t kAudioStreamTerminalTypeUSBInputMicrophone = 0x0201;

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector selector = 0;
    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement element = kAudioObjectPropertyElementMain;
};

// --- unit components, scopes, elements and properties ---------------------------------------------

struct AudioComponentDescription {
    FourCharCode componentType = 0;
    FourCharCode componentSubType = 0;
    FourCharCode componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;
};

inline constexpr FourCharCode kAudioUnitType_Output = fourCharCode("auou");
// Plain input from one device at the device's own rate.
inline constexpr FourCharCode kAudioUnitSubType_HALOutput = fourCharCode("ahal");
// Voice-processing input (noise suppression, 16 kHz), which also drives an output device.
inline constexpr FourCharCode kAudioUnitSubType_VoiceProcessingIO = fourCharCode("vpio");
inline constexpr FourCharCode kAudioUnitManufacturer_System = fourCharCode("appl");

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

// Element (bus) 1 is the microphone side, element 0 the output side.
//   EnableIO        std::uint32_t                     input scope el. 1: 1 = capture on; output scope el. 0: 0 = playback off
//   CurrentDevice   AudioObjectID                     global scope; plain unit: el. 0 = input device;
//                                                     voice processing: el. 1 = input device, el. 0 = output device.
//                                                     Reading it back must give the device really in use.
//   SetInputCallback AURenderCallbackStruct           global scope (el. 1 voice processing, el. 0 plain)
//   SetRenderCallback AURenderCallbackStruct          input scope el. 0: the output side's source of samples
//   StreamFormat    AudioStreamBasicDescription       input scope el. 1: the microphone's own format (read);
//                                                     output scope el. 1: the format render delivers (set);
//                                                     input scope el. 0: the output side's format (set)
//   MaximumFramesPerSlice std::uint32_t               global scope el. 0: the most frames one callback asks for
//   OtherAudioDuckingConfiguration AUVoiceIOOtherAudioDuckingConfiguration  global el. 0 (may be ignored)
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_CurrentDevice = 2000;
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_EnableIO = 2003;
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_SetInputCallback = 2005;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr AudioUnitPropertyID kAUVoiceIOProperty_OtherAudioDuckingConfiguration = 2108;
// std::uint32_t, global scope el. 0, read after a stop: 1 when the take ended early because its
// microphone went away. A unit that cannot tell answers kAudioUnitErr_InvalidProperty.
inline constexpr AudioUnitPropertyID kParloUnitProperty_TakeLostMicrophone = 0x70010001;
// std::uint32_t, global scope el. 0, set before initialize: 1 when the user chose the input, so a
// monitor of an output is what they mean to record even when the server moves the stream.
inline constexpr AudioUnitPropertyID kParloUnitProperty_InputPicked = 0x70010002;

inline constexpr std::uint32_t kAUVoiceIOOtherAudioDuckingLevelMid = 20;
struct AUVoiceIOOtherAudioDuckingConfiguration {
    bool enableAdvancedDucking = false;
    std::uint32_t duckingLevel = 0;
};

inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 16;

// --- formats and buffers -------------------------------------------------------------------------

inline constexpr AudioFormatID kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 4;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 8;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 32;

struct AudioStreamBasicDescription {
    double sampleRate = 0;
    AudioFormatID formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    friend bool operator==(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&) = default;
};

struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

struct AudioBufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer* buffers = nullptr;
};

struct AudioTimeStamp {
    double sampleTime = 0;
    std::uint64_t hostTime = 0;  // uptime nanoseconds
};

// Called on the capture thread with the frames available for this slice (inputs: ioData is null;
// the callback pulls the samples with audioUnitRender), or to fill ioData for the output side.
using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, std::uint32_t inBusNumber,
                                      std::uint32_t inNumberFrames, AudioBufferList* ioData);
struct AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

// --- file writer ---------------------------------------------------------------------------------

inline constexpr AudioFileTypeID kAudioFileWAVEType = fourCharCode("WAVE");
inline constexpr std::uint32_t kAudioFileFlags_EraseFile = 1;
// AudioStreamBasicDescription: the format extAudioFileWriteAsync receives; the writer converts
// sample type and rate to the file's format.
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientDataFormat = fourCharCode("cfmt");

// --- status codes --------------------------------------------------------------------------------

inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = fourCharCode("who?");
inline constexpr OSStatus kAudioHardwareBadObjectError = fourCharCode("!obj");
inline constexpr OSStatus kAudioFileUnspecifiedError = fourCharCode("wht?");  // 2003334207

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // --- device properties (any thread) ---
    // Size in bytes of the property's value. Non-zero status when the object or property is unknown.
    virtual OSStatus audioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                    std::uint32_t* outDataSize) = 0;
    // Copies at most *ioDataSize bytes of the value into outData and sets *ioDataSize to the bytes copied.
    virtual OSStatus audioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                std::uint32_t* ioDataSize, void* outData) = 0;
    // String-valued properties (name, UID). Status 0 with no string is allowed and means "no value".
    virtual OSStatus audioObjectGetPropertyString(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  std::optional<std::string>* outValue) = 0;

    // --- units (recorder queue) ---
    // The first component matching the description after `previous` (null: from the start), or null.
    // For the output type, subtype "ahal" is the plain input unit and "vpio" the voice-processing one.
    virtual AudioComponent audioComponentFindNext(AudioComponent previous, const AudioComponentDescription& description) = 0;
    virtual OSStatus audioComponentInstanceNew(AudioComponent component, AudioUnit* outInstance) = 0;
    virtual OSStatus audioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                          AudioUnitElement element, const void* data, std::uint32_t dataSize) = 0;
    virtual OSStatus audioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                          AudioUnitElement element, void* outData, std::uint32_t* ioDataSize) = 0;
    // Acquires the device set as CurrentDevice; after it the properties read back what is really in use.
    virtual OSStatus audioUnitInitialize(AudioUnit unit) = 0;
    virtual OSStatus audioOutputUnitStart(AudioUnit unit) = 0;
    // When it returns, no input callback is running or will run until the next start.
    virtual OSStatus audioOutputUnitStop(AudioUnit unit) = 0;
    virtual OSStatus audioUnitUninitialize(AudioUnit unit) = 0;
    // Frees the unit. Only a status of 0 guarantees that the callbacks will never run again.
    virtual OSStatus audioComponentInstanceDispose(AudioUnit unit) = 0;

    // --- capture thread, from inside the input callback: no blocking, no allocation ---
    // Copies the slice's inNumberFrames frames from element 1 into ioData, in the StreamFormat set on
    // output scope, element 1 (32-bit float, mono, non-interleaved: one buffer).
    virtual OSStatus audioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, std::uint32_t inOutputBusNumber,
                                     std::uint32_t inNumberFrames, AudioBufferList* ioData) = 0;
    // Queues frames for writing; the conversion and disk work happen elsewhere. A call with 0 frames
    // and no data (made on the recorder queue before start) sets the writer up.
    virtual OSStatus extAudioFileWriteAsync(ExtAudioFileRef file, std::uint32_t inNumberFrames,
                                            const AudioBufferList* ioData) = 0;

    // --- file writer (recorder queue) ---
    // Creates the file at `path` in `format` (here always 16 kHz mono 16-bit PCM WAV); flag
    // kAudioFileFlags_EraseFile replaces an existing file.
    virtual OSStatus extAudioFileCreateWithURL(const std::filesystem::path& path, AudioFileTypeID fileType,
                                               const AudioStreamBasicDescription& format, std::uint32_t flags,
                                               ExtAudioFileRef* outFile) = 0;
    virtual OSStatus extAudioFileSetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property,
                                             std::uint32_t dataSize, const void* data) = 0;
    // Writes out everything queued, completes the file and frees the handle (also on failure).
    virtual OSStatus extAudioFileDispose(ExtAudioFileRef file) = 0;

    // --- environment ---
    // Whether this system offers the voice-processing unit; without it the recorder uses the plain
    // unit whatever the user's setting.
    virtual bool voiceProcessingAvailable() const { return true; }
    // Whether the voice-processing unit takes kAUVoiceIOProperty_OtherAudioDuckingConfiguration.
    virtual bool otherAudioDuckingAvailable() const { return true; }
    // The cause of a failure status this backend returned, in words; empty when it has none of its
    // own (the capture logic then uses the hardware layer's). Any thread.
    virtual std::string statusDescription(OSStatus /*status*/) const { return {}; }
    // Whether a file status means the disk that holds the recording is full. Any thread.
    virtual bool statusMeansDiskFull(OSStatus /*status*/) const { return false; }
    // Monotonic time in nanoseconds; called on the capture thread too.
    virtual std::uint64_t uptimeNanoseconds() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
};

}  // namespace parlo
