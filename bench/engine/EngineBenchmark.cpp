// Engine time per dictation, resident helper against whisper-cli per call, on 3 s and 11 s clips
// cut from the test recording, interleaved; then the first dictation after a prewarm, the helper's
// memory and its CPU use while idle. Then the same with models of base.en's real size (made at
// build time by make-sized-model), resident and per call, full and fitted audio context, all four
// interleaved. Uses a temporary home; prints one line per figure.
#include "speech/ResidentEngine.h"
#include "speech/Transcriber.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path testData = PARLO_TESTDATA_DIR;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first `seconds` of the 16 kHz mono test recording, as Parlo records it.
fs::path clip(const fs::path& dir, double seconds) {
    // Builds a fresh WAV from the test recording each call, so the 3 s and 11 s clips are distinct
    // files under `dir`.
    const std::string wav = bytesOf(testData / "speech-11s-16k-mono.wav");
    // Offset of the first sample: the "data" tag is searched from byte 36 on, then its tag and
    // 4-byte length are skipped.
    const std::size_t samples = wav.find("data", 36) + 8;
    // Two bytes per 16 kHz sample, capped at what the recording holds: 3 s gives 96000 bytes, 11 s
    // at most 352000.
    const std::size_t dataBytes = std::min<std::size_t>(wav.size() - samples, std::size_t(seconds * 16000) * 2);
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // RIFF size is the file size minus 8, here 36 + data bytes; bytes 8 to 35 of the source (WAVE
    // and its format chunk) are copied unchanged, and `u32` writes lengths little-endian.
    std::string out = "RIFF" + u32(36 + dataBytes) + wav.substr(8, 28) + "data" + u32(dataBytes) +
                      wav.substr(samples, dataBytes);
    // The name truncates `seconds`, so 3.0 becomes "clip-3s.wav".
    const fs::path path = dir / ("clip-" + std::to_string(int(seconds)) + "s.wav");
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

// Wall time on the steady clock, so clock changes during a run do not skew figures.
double millisecondsOf(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy to sort; for an even count this is the upper middle value, e.g. index 5 of 10.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Uses the same middle index as `median`, so both report the same figure.
std::string spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %5.0f ms (min %5.0f, max %5.0f)", values[values.size() / 2],
                  values.front(), values.back());
    return text;
}

// Models with base.en's shapes whose decoder stops after as many words as a take of that length
// holds, so load, encode and decode cost what the real model costs.
void sizedModelTable(const fs::path& models, const fs::path& home, int rounds) {
    const fs::path sized = PARLO_SIZED_MODELS_DIR;
    for (const int seconds : {3, 11}) {
        const fs::path model = sized / ("ggml-base.en-" + std::to_string(seconds) + "s.bin");
        // Returns at the first missing model, so a missing 11 s model still leaves the 3 s lines
        // printed.
        if (!fs::exists(model)) {
            std::printf("base.en-size model %s was not made at build time; no table\n", model.c_str());
            return;
        }
        // The sized model is linked in under base.en's file name, replacing the previous round's
        // link, so a "base.en" transcriber loads it.
        fs::remove(models / "ggml-base.en.bin");
        fs::create_symlink(model, models / "ggml-base.en.bin");
        parlo::Transcriber full("base.en", "en", std::nullopt, true, 0.5);
        // `fit` copies all of `full`'s settings and differs only by the fitted audio context.
        parlo::Transcriber fit = full;
        fit.setFitAudioContext(true);
        const fs::path audio = clip(home, seconds);
        parlo::ResidentEngine engine(fs::path(PARLO_ENGINE_HELPER));
        engine.prewarm(full);
        std::vector<double> times[4];
        // The four variants run in turn within each round, so slow drift over the run falls on all
        // of them alike.
        for (int i = 0; i < rounds; ++i) {
            times[0].push_back(millisecondsOf([&] { engine.transcribe(full, audio); }));
            times[1].push_back(millisecondsOf([&] { engine.transcribe(fit, audio); }));
            times[2].push_back(millisecondsOf([&] { full.transcribe(audio); }));
            times[3].push_back(millisecondsOf([&] { fit.transcribe(audio); }));
        }
        const char* names[] = {"resident full", "resident fit ", "per call full", "per call fit "};
        // `v & ~1` maps 0,1 to 0 and 2,3 to 2, so each row is divided by the full-context row of
        // its own route; full rows print 1.00.
        for (int v = 0; v < 4; ++v)
            std::printf("base.en size, %2d s, %s: %s, fit/full %.2f\n", seconds, names[v], spread(times[v]).c_str(),
                        median(times[v]) / median(times[v & ~1]));
        if (engine.fallbacks() != 0) std::printf("warning: %d dictations fell back to per call\n", engine.fallbacks());
    }
}

// Returns the number after the first line that starts with `name` (e.g. "VmRSS:   123 kB" gives
// 123), or -1 when no line matches.
long statusField(pid_t pid, const char* name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::string(name).size());
    return -1;
}

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may hold spaces, so fields are split only after the last
    // ')'; `rest` starts at the state field.
    std::string rest = line.substr(line.rfind(')') + 2);
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t space = rest.find(' ', at);
        fields.push_back(rest.substr(at, space - at));
        at = space == std::string::npos ? rest.size() : space + 1;
    }
    // With the state field at index 0, indexes 11 and 12 are fields 14 and 15, counted in clock
    // ticks.
    return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());  // utime + stime
}

}  // namespace

int main(int argc, char** argv) {
    // First argument sets the rounds here; the second sets the sized-model rounds below, default
    // 7.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    char pattern[] = "/tmp/parlo-engine-bench.XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    const fs::path models = home / ".local/share/Parlo/models";
    fs::create_directories(models);
    fs::create_symlink(testData / "ggml-tiny.en-testweights.bin", models / "ggml-tiny.en.bin");
    fs::create_symlink(testData / "ggml-silero-v6.2.0.bin", models / "ggml-silero-v6.2.0.bin");

    // The parameters of a real dictation: prompt with carry, dictionary, spoken punctuation.
    parlo::Transcriber transcriber("tiny.en", "en", std::string("Notes from the weekly meeting."), true, 0.5);
    transcriber.setCustomDictionary({{"jason", "JSON"}});
    transcriber.setSpokenPunctuation(true);
    const fs::path clips[] = {clip(home, 3), clip(home, 11)};

    // First dictation after a prewarm, against the warm dictations that follow.
    {
        parlo::ResidentEngine engine(fs::path(PARLO_ENGINE_HELPER));
        const double prewarm = millisecondsOf([&] { engine.prewarm(transcriber); });
        const double first = millisecondsOf([&] { engine.transcribe(transcriber, clips[0]); });
        std::vector<double> warm;
        for (int i = 0; i < rounds; ++i) warm.push_back(millisecondsOf([&] { engine.transcribe(transcriber, clips[0]); }));
        std::printf("prewarm %.0f ms; first dictation after prewarm %.0f ms, warm median %.0f ms, ratio %.2f (goal <= 1.2)\n",
                    prewarm, first, median(warm), first / median(warm));
    }

    parlo::ResidentEngine engine(fs::path(PARLO_ENGINE_HELPER));
    engine.prewarm(transcriber);
    for (const fs::path& audio : clips) {
        std::vector<double> resident, perCall;
        // Resident and per-call runs alternate so both see the same system load.
        for (int i = 0; i < rounds; ++i) {
            resident.push_back(millisecondsOf([&] { engine.transcribe(transcriber, audio); }));
            perCall.push_back(millisecondsOf([&] { transcriber.transcribe(audio); }));
        }
        std::printf("%s: resident warm median %.0f ms, per call median %.0f ms, ratio %.2f (goal <= 0.55)\n",
                    audio.filename().c_str(), median(resident), median(perCall), median(resident) / median(perCall));
    }
    if (engine.fallbacks() != 0) std::printf("warning: %d dictations fell back to per call\n", engine.fallbacks());

    const pid_t helper = *engine.helperProcess();
    std::printf("helper RSS %ld kB (peak %ld kB)\n", statusField(helper, "VmRSS:"), statusField(helper, "VmHWM:"));
    // Idle CPU is measured over 5 s after the dictations, while the helper is still alive in
    // `engine`.
    const long before = cpuTicks(helper);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("helper idle CPU over 5 s: %ld ticks of 1/%ld s\n", cpuTicks(helper) - before, ::sysconf(_SC_CLK_TCK));

    sizedModelTable(models, home, argc > 2 ? std::atoi(argv[2]) : 7);
    // Removes the temporary home with its clips and model links.
    fs::remove_all(home);
    return 0;
}
