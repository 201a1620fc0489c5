/*
 * Reads and writes the recorder's 16 kHz mono 16-bit WAV files with plain POSIX calls. samplesFrom
 * skips the 44-byte header and starts at a given sample index, so a caller can poll a growing
 * recording by passing how many samples it already took. write builds the header by hand and
 * writes one complete file.
 */
#include "speech/Pcm16Wav.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlo {

namespace {

// Little-endian, as RIFF requires: byte 0 gets the lowest eight bits.
void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        // An interrupted write is retried; a zero or failing write ends with false instead of
        // looping.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::int16_t>> Pcm16Wav::samplesFrom(const std::filesystem::path& path, std::size_t from) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::vector<std::int16_t> samples;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && static_cast<std::size_t>(info.st_size) > headerBytes) {
        // An odd trailing byte is not counted: a 1045-byte file holds (1045 - 44) / 2 = 500
        // samples.
        const std::size_t held = (static_cast<std::size_t>(info.st_size) - headerBytes) / 2;
        // With nothing past `from`, or no data at all, the result is an empty vector, not none.
        if (held > from) {
            samples.resize(held - from);
            std::size_t done = 0;
            const std::size_t bytes = samples.size() * 2;
            while (ok && done < bytes) {
                const ssize_t n = ::pread(fd, reinterpret_cast<char*>(samples.data()) + done, bytes - done,
                                          static_cast<off_t>(headerBytes + from * 2 + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the file was cut meanwhile: what was read stands
                done += static_cast<std::size_t>(n);
            }
            // Drops a half sample left by a short read.
            samples.resize(done / 2);
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return samples;
}

bool Pcm16Wav::write(const std::filesystem::path& path, const std::int16_t* samples, std::size_t count) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(count * 2);
    std::array<std::uint8_t, headerBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size counts everything after its first eight bytes: 36 plus the data bytes.
    putU32(&h[4], static_cast<std::uint32_t>(headerBytes - 8) + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putU32(&h[16], 16);
    h[20] = 1;  // linear PCM
    h[22] = 1;  // mono
    putU32(&h[24], sampleRate);
    // Byte rate is 16000 × 2 = 32000; block align 2 and 16 bits follow.
    putU32(&h[28], sampleRate * 2);
    h[32] = 2;
    h[34] = 16;
    std::memcpy(&h[36], "data", 4);
    putU32(&h[40], dataBytes);
    // O_NOFOLLOW refuses a symbolic link at the path; O_TRUNC replaces an older file's contents.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, h.data(), h.size()) && writeAll(fd, samples, dataBytes);
    // The close result is checked too, so a late write error still gives false.
    return ::close(fd) == 0 && ok;
}

}  // namespace parlo
