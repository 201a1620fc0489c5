#pragma once

#include "linux/audio/SpscRingBuffer.h"

#include <soxr.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace parlo {

// Writes a 16 kHz mono 16-bit PCM WAV file from float samples at any rate. The capture thread hands
// samples over with writeAsync, which only copies them into a ring allocated beforehand and wakes
// the writer thread; resampling, conversion and disk writes happen on that thread. The header's
// sizes are patched when the file is disposed, so a recording cut short is still a valid WAV file
// of everything written up to that point.
//
// Statuses are 0 on success, otherwise an errno value.
class WavFileWriter {
public:
    static constexpr std::uint32_t kFileRate = 16000;
    static constexpr double kRingSeconds = 8.0;

    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates the file with the header of an empty recording. An existing file is replaced when
    // `replace` is set, and is an error (EEXIST) otherwise.
    int create(const std::filesystem::path& path, bool replace = true);
    // The rate of the float mono samples writeAsync will receive. Allocates the ring and the
    // resampler; must come before the first write.
    int setClientFormat(double sampleRate);
    // Real-time safe. A call with no samples and a count of 0 starts the writer thread, so that
    // the first real write finds it running; later writes never create anything. A write that
    // does not fit in the ring is refused whole (ENOBUFS) rather than silently shortening the
    // recording.
    int writeAsync(const float* samples, std::uint32_t frames);
    // Writes what is left, flushes the resampler, patches the header and closes the file.
    // Returns the first failure seen while writing. Further calls return 0.
    int dispose();

    // Frames at 16 kHz written to the file so far; settled once dispose has returned.
    std::uint64_t fileFrames() const { return dataBytes_ / 2; }

private:
    void run();
    void drain();
    void consume(const float* samples, std::size_t count);
    void flushResampler();
    void append(const float* samples, std::size_t count);
    void writeBytes(const void* data, std::size_t size);
    int patchHeader();

    int fd_ = -1;
    double clientRate_ = 0;
    std::unique_ptr<SpscRingBuffer<float>> ring_;
    soxr_t resampler_ = nullptr;
    std::vector<float> chunk_;
    std::vector<float> resampled_;
    std::vector<std::int16_t> pcm_;
    std::uint64_t dataBytes_ = 0;
    std::atomic<int> writeError_{0};
    std::atomic<bool> stopping_{false};
    bool semaphoreReady_ = false;
    sem_t wake_{};
    std::thread thread_;
};

}  // namespace parlo
