/*
 * Turns a backend status into a lowercase sentence fragment. Server errors use the PulseAudio
 * library's text, the backend's own four-character statuses use fixed words, and small positive
 * values use the C library's errno text.
 */
#include "linux/audio/PulseStatus.h"

#include <pulse/error.h>

#include <cctype>
#include <cstring>

namespace parlo {
namespace {

std::string sentenceFragment(const char* text) {
    std::string words = text ? text : "";
    // Only the first character is lowered, so library text such as "Connection refused" reads
    // "connection refused" mid-sentence.
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

}  // namespace

std::string PulseStatus::describe(OSStatus status) {
    // The low 16 bits hold the server's error number that fromServerError packed in.
    if (isServerError(status)) return sentenceFragment(pa_strerror(status & 0xFFFF));
    switch (status) {
    case kNotRunning: return "the sound server is not running";
    case kUnsupportedDataFormat: return "the recording format is not supported";
    case kUnsupportedFileType: return "the recording file type is not supported";
    case kInstanceInvalidated: return "the audio capture was already released";
    default: break;
    }
    // The file writer reports errno values.
    if (status > 0 && status < 0x10000) return sentenceFragment(std::strerror(status));
    return {};
}

}  // namespace parlo
