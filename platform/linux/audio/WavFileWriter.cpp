/*
 * Writes the recording in stages: create writes a 44-byte header with zero sizes, and
 * setClientFormat allocates the ring, the optional soxr resampler and the scratch buffers.
 * writeAsync pushes float samples into the ring, and the writer thread drains them through
 * consume, append and writeBytes as 16-bit PCM. dispose stops that thread, or drains on the
 * caller's thread if none was started, flushes the resampler's tail, patches the sizes and closes
 * the file. writeError_ keeps the first disk failure, and after it every append is dropped.
 */
#include "linux/audio/WavFileWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace parlo {
namespace {

// Samples go to disk as the host lays them out, which must be the file's little-endian order.
static_assert(std::endian::native == std::endian::little);

constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kChunkFrames = 4096;
// The RIFF sizes are 32-bit; stop adding data before they would overflow.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderSize - 8);

// Each multi-byte field is stored low byte first, the order the WAV format uses.
void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The RIFF size is 36 plus dataBytes. The byte rate is 16000 × 2 = 32000 and the block align is 2,
// for one 16-bit channel.
std::array<std::uint8_t, kHeaderSize> header(std::uint32_t dataBytes) {
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    putU32(&h[4], static_cast<std::uint32_t>(kHeaderSize - 8) + dataBytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putU32(&h[16], 16);
    putU16(&h[20], 1);  // linear PCM
    putU16(&h[22], 1);  // mono
    putU32(&h[24], WavFileWriter::kFileRate);
    putU32(&h[28], WavFileWriter::kFileRate * 2);
    putU16(&h[32], 2);
    putU16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    putU32(&h[40], dataBytes);
    return h;
}

// Returns 0, or the errno of the first failed write. A short write continues from where it
// stopped, and an interrupted one is retried.
int writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Scales, rounds to nearest and clamps. 1.2 gives 39320.4, which clamps to 32767, and -1.0 gives
// -32767. NaN is the only value unequal to itself and maps to 0.
std::int16_t toPcm(float sample) {
    if (!(sample == sample)) return 0;  // NaN
    const float scaled = std::nearbyint(sample * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

WavFileWriter::~WavFileWriter() { dispose(); }

int WavFileWriter::create(const std::filesystem::path& path, bool replace) {
    // An open writer refuses a second create until dispose has closed it.
    if (fd_ >= 0) return EBUSY;
    // Recordings are the user's voice: readable by the user only. Throw-away takes live in the
    // shared temporary folder, so a link planted at the name is never followed.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return errno;
    // Until patchHeader runs, the file on disk is a well-formed recording of zero bytes.
    const auto h = header(0);
    if (const int status = writeAll(fd, h.data(), h.size())) {
        ::close(fd);
        return status;
    }
    fd_ = fd;
    dataBytes_ = 0;
    writeError_ = 0;
    return 0;
}

int WavFileWriter::setClientFormat(double sampleRate) {
    if (fd_ < 0) return EBADF;
    // A second call is refused once the ring exists, rather than replacing a ring the writer
    // thread may be reading.
    if (!(sampleRate > 0) || ring_) return EINVAL;
    // At exactly 16000 no resampler is made, and consume appends the samples unchanged.
    if (sampleRate != kFileRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler_ = soxr_create(sampleRate, kFileRate, 1, &error, &io, &quality, nullptr);
        if (error || !resampler_) {
            resampler_ = nullptr;
            return EINVAL;
        }
    }
    clientRate_ = sampleRate;
    // At 48000 Hz, 48000 × 8 = 384000 samples, which the ring rounds up to 524288.
    ring_ = std::make_unique<SpscRingBuffer<float>>(
        static_cast<std::size_t>(std::ceil(sampleRate * kRingSeconds)));
    chunk_.resize(kChunkFrames);
    // At 48000 Hz this is ceil(4096 × 16000 / 48000) = 1366 plus 256 slack, giving 1622. pcm_
    // matches it, so append converts in blocks of that size.
    resampled_.resize(static_cast<std::size_t>(std::ceil(kChunkFrames * kFileRate / sampleRate)) + 256);
    pcm_.resize(resampled_.size());
    // semaphoreReady_ lets dispose destroy the semaphore only if it was made.
    if (::sem_init(&wake_, 0, 0) != 0) return errno;
    semaphoreReady_ = true;
    return 0;
}

int WavFileWriter::writeAsync(const float* samples, std::uint32_t frames) {
    if (!ring_) return EBADF;
    // Zero frames with non-null samples do nothing. Null starts the thread once, and only from
    // here.
    if (frames == 0) {
        if (samples == nullptr && !thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        return 0;
    }
    // The post follows the ring's release store, so the woken thread's read sees these samples.
    if (!ring_->write(samples, frames)) return ENOBUFS;
    ::sem_post(&wake_);
    return 0;
}

int WavFileWriter::dispose() {
    if (fd_ < 0) return 0;
    // stopping_ is set before the post, so the thread's check after its drain sees it. The join
    // then waits for the final drain.
    if (thread_.joinable()) {
        stopping_ = true;
        ::sem_post(&wake_);
        thread_.join();
    } else if (ring_) {
        drain();
    }
    // Runs only after the thread has ended, so the resampler is never used by two threads at once.
    flushResampler();
    int status = writeError_.load();
    // The header is patched even after a write error; dataBytes_ counts only bytes fully written.
    const int patched = patchHeader();
    if (!status) status = patched;
    // A close failure is reported only if nothing earlier failed.
    if (::close(fd_) != 0 && !status) status = errno;
    fd_ = -1;
    if (resampler_) soxr_delete(resampler_);
    resampler_ = nullptr;
    if (semaphoreReady_) ::sem_destroy(&wake_);
    semaphoreReady_ = false;
    ring_.reset();
    stopping_ = false;
    return status;
}

void WavFileWriter::run() {
    ::pthread_setname_np(::pthread_self(), "parlo-wav");
    for (;;) {
        // Extra posts are harmless: each drain empties the ring, so a later wake finds it empty.
        while (::sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        drain();
        // The second drain takes samples written between the first drain and the stop check.
        if (stopping_.load()) {
            drain();
            return;
        }
    }
}

void WavFileWriter::drain() {
    for (;;) {
        // Reads at most kChunkFrames per pass and returns once the ring is empty.
        const std::size_t count = ring_->read(chunk_.data(), chunk_.size());
        if (count == 0) return;
        consume(chunk_.data(), count);
    }
}

void WavFileWriter::consume(const float* samples, std::size_t count) {
    if (!resampler_) {
        append(samples, count);
        return;
    }
    while (count > 0) {
        std::size_t used = 0;
        std::size_t produced = 0;
        // soxr reports how much input it took (used) and how much output it gave (produced). The
        // loop feeds the rest until all input is taken.
        soxr_process(resampler_, samples, count, &used, resampled_.data(), resampled_.size(), &produced);
        append(resampled_.data(), produced);
        samples += used;
        count -= used;
        if (used == 0 && produced == 0) break;  // resampler refuses input; nothing more to gain
    }
}

void WavFileWriter::flushResampler() {
    if (!resampler_) return;
    for (;;) {
        std::size_t produced = 0;
        // Null input marks the end of the stream, and soxr then gives out its buffered tail until
        // none is left.
        soxr_process(resampler_, nullptr, 0, nullptr, resampled_.data(), resampled_.size(), &produced);
        if (produced == 0) return;
        append(resampled_.data(), produced);
    }
}

void WavFileWriter::append(const float* samples, std::size_t count) {
    if (writeError_.load() || count == 0) return;
    std::size_t offset = 0;
    while (offset < count) {
        // Converts in blocks no larger than pcm_, so no allocation happens here.
        const std::size_t n = std::min(count - offset, pcm_.size());
        for (std::size_t i = 0; i < n; ++i) pcm_[i] = toPcm(samples[offset + i]);
        writeBytes(pcm_.data(), n * sizeof(std::int16_t));
        offset += n;
    }
}

void WavFileWriter::writeBytes(const void* data, std::size_t size) {
    if (writeError_.load()) return;
    // Stops with EFBIG rather than letting the 32-bit sizes wrap.
    if (dataBytes_ + size > kMaxDataBytes) {
        writeError_ = EFBIG;
        return;
    }
    if (const int status = writeAll(fd_, data, size)) {
        writeError_ = status;
        // A full disk may have taken part of the block: cut it off, so the file is exactly what
        // the header will say.
        [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(kHeaderSize + dataBytes_));
        return;
    }
    dataBytes_ += size;
}

// pwrite at offset 0 leaves the file position alone. dataBytes_ never exceeds kMaxDataBytes, so
// the cast fits.
int WavFileWriter::patchHeader() {
    const auto h = header(static_cast<std::uint32_t>(dataBytes_));
    std::size_t done = 0;
    while (done < h.size()) {
        const ssize_t n = ::pwrite(fd_, h.data() + done, h.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace parlo
