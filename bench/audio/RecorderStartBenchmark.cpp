// How quickly a recording gets going over the sound server, and what a prepared recorder costs
// while it waits. Needs a server: run inside scripts/test-env.sh (it records virtmic.monitor).
#include "audio/AudioRecorder.h"
#include "linux/audio/PulseAudioHardware.h"
#include "ports/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace parlo {
namespace {

using namespace std::chrono_literals;

// Notes when the first samples of a recording reach the file writer.
class ProbedHardware : public PulseAudioHardware {
public:
    std::atomic<std::uint64_t> firstWriteAt{0};
    OSStatus extAudioFileWriteAsync(ExtAudioFileRef file, std::uint32_t frames, const AudioBufferList* data) override {
        std::uint64_t none = 0;
        if (frames > 0) firstWriteAt.compare_exchange_strong(none, uptimeNanoseconds());
        return PulseAudioHardware::extAudioFileWriteAsync(file, frames, data);
    }
};

// The recorder's log lines would drown the results; they go to /dev/null while it runs.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

// The virtual microphone renders two seconds ahead unless a low-latency stream listens (a real
// microphone does not), so one listens for the whole run.
class LowLatencyListener {
public:
    LowLatencyListener() {
        try {
            process_.emplace(ChildProcess::start(
                "parec", {"--latency-msec=10", "--device=virtmic.monitor", "--file-format=wav", "/dev/null"}));
        } catch (const std::system_error&) {
        }
        std::this_thread::sleep_for(2100ms);
    }

private:
    std::optional<ChildProcess> process_;  // stopped and reaped with the listener
};

std::filesystem::path scratchFile() {
    return std::filesystem::temp_directory_path() / ("parlo-bench-" + std::to_string(::getpid()) + ".wav");
}

void recordOnce(benchmark::State& state, bool toFirstBuffer) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("needs the private sound server: run under scripts/test-env.sh");
        return;
    }
    static LowLatencyListener listener;
    ProbedHardware hardware;
    AudioRecorder recorder(hardware);
    const auto file = scratchFile();
    QuietStdout quiet;
    // The first recording also connects to the server; the user's first dictation pays that once.
    recorder.startRecording(file);
    recorder.stopRecording();
    for (auto _ : state) {
        hardware.firstWriteAt = 0;
        const std::uint64_t requestedAt = hardware.uptimeNanoseconds();
        recorder.startRecording(file);
        const std::uint64_t readyAt = hardware.uptimeNanoseconds();
        std::uint64_t firstAt = 0;
        while ((firstAt = hardware.firstWriteAt.load()) == 0) std::this_thread::sleep_for(200us);
        state.SetIterationTime(static_cast<double>((toFirstBuffer ? firstAt : readyAt) - requestedAt) / 1e9);
        recorder.stopRecording();
    }
    std::filesystem::remove(file);
}

void BM_StartToMicrophoneReady(benchmark::State& state) { recordOnce(state, false); }
void BM_StartToFirstBuffer(benchmark::State& state) { recordOnce(state, true); }

// CPU time the whole process uses in one second while a prepared recorder waits for the hotkey.
void BM_PreparedRecorderIdleCpu(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("needs the private sound server: run under scripts/test-env.sh");
        return;
    }
    static LowLatencyListener listener;
    ProbedHardware hardware;
    AudioRecorder recorder(hardware);
    const auto file = scratchFile();
    {
        QuietStdout quiet;
        recorder.startRecording(file);
        std::this_thread::sleep_for(100ms);
        recorder.stopRecording();
        recorder.prepare();
    }
    auto cpu = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
               usage.ru_stime.tv_usec / 1e3;
    };
    double used = 0;
    for (auto _ : state) {
        const double before = cpu();
        std::this_thread::sleep_for(1s);
        used = cpu() - before;
        state.SetIterationTime(1.0);
    }
    state.counters["cpu_ms_per_s"] = used;
    std::filesystem::remove(file);
}

BENCHMARK(BM_StartToMicrophoneReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartToFirstBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PreparedRecorderIdleCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace parlo
