/*
 * Times a single engine transcription outside Parlo. The constructor writes a 16 kHz mono tone WAV
 * of the requested length. In resident mode it also starts the helper over a pair of pipes and
 * sends a prewarm request, and ready records whether that request was answered ok. Each run()
 * either exchanges a transcribe request with that helper or launches the per-call binary with the
 * chosen environment, and returns the elapsed milliseconds only when the output holds a
 * transcript. Both modes build their arguments from the same Transcriber, so they time the same
 * request.
 */
#pragma once

#include "ports/ChildProcess.h"
#include "speech/EngineEnvironment.h"
#include "speech/EngineProtocol.h"
#include "speech/ResidentEngine.h"
#include "speech/Transcriber.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

// plainEnvironment walks this process environment to copy every entry it keeps.
extern char** environ;

namespace parlo::bench {

// The engine by itself on the request Parlo would send for a take of `seconds` (base.en size, full
// window, no voice activity), per call (whisper-cli) or resident (parlo-engine), started with
// Parlo's environment or with the plain one a user's shell gives; each run's milliseconds.
class EngineAlone {
public:
    EngineAlone(std::filesystem::path folder, std::filesystem::path model, int seconds, bool resident, bool parloEnvironment)
        : audio_(folder / ("tone-" + std::to_string(seconds) + "s.wav")),
          model_(std::move(model)),
          resident_(resident),
          environment_(parloEnvironment ? engineEnvironment() : plainEnvironment()) {
        writeTone(audio_, seconds);
        if (resident_) {
            helper_.emplace(ChildProcess::startConnected(PARLO_ENGINE_HELPER,
                                                         {"--threads", std::to_string(ResidentEngine::engineThreads())},
                                                         toHelper_, fromHelper_, environment_));
            reader_.emplace(fromHelper_);
            EngineAnswer answer;
            ready_ = exchange({EngineRequest::Kind::prewarm, arguments()}, answer) && answer.kind == EngineAnswer::Kind::ok;
        }
    }
    ~EngineAlone() {
        // Only resident mode started a helper, so there are no pipes to close and nothing to kill
        // otherwise.
        if (!helper_) return;
        ::close(toHelper_);
        ::close(fromHelper_);
        helper_->stop(SIGKILL);
    }
    EngineAlone(const EngineAlone&) = delete;
    EngineAlone& operator=(const EngineAlone&) = delete;

    bool ready() const { return ready_; }

    // None when the engine gave no text.
    std::optional<double> run() {
        const auto start = std::chrono::steady_clock::now();
        std::string text;
        if (resident_) {
            EngineAnswer answer;
            if (!exchange({EngineRequest::Kind::transcribe, arguments()}, answer) || answer.kind != EngineAnswer::Kind::ok)
                return std::nullopt;
            text = answer.text;
        } else {
            ChildProcess::Options options;
            options.environment = environment_;
            const auto result = ChildProcess::run(engine(), arguments(), options);
            if (result.terminationStatus != 0) return std::nullopt;
            text = result.standardOutput;
        }
        // The clock stops before the transcript is parsed, so the parsing is not part of the
        // timing.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Output that parses to an empty transcript counts as a failed run, not as a fast one.
        if (Transcriber::transcriptFromOutput(text).empty()) return std::nullopt;
        return std::chrono::duration<double, std::milli>(elapsed).count();
    }

private:
    static std::filesystem::path engine() { return Transcriber::findWhisperBinary().value_or("whisper-cli"); }

    std::vector<std::string> arguments() const {
        return Transcriber("base.en", "en", std::nullopt, false, 0.5).arguments(model_.string(), audio_, std::nullopt);
    }

    bool exchange(const EngineRequest& request, EngineAnswer& answer) {
        // Writes the whole encoded request, then waits for one answer with five minutes for each
        // of the reader's two limits. A failed write or any status other than ok fails the
        // exchange.
        return EngineProtocol::writeAll(toHelper_, EngineProtocol::encode(request)) &&
               reader_->read(answer, std::chrono::minutes(5), std::chrono::minutes(5)) ==
                   EngineProtocol::Reader::Status::ok;
    }

    // The environment without any wait setting: what the engine does by default.
    static std::vector<std::string> plainEnvironment() {
        std::vector<std::string> entries;
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string_view text = *entry;
            // Drops every OMP_ and GOMP_ entry and PARLO_ENGINE_WAIT, so the engine's own defaults
            // apply; all other entries are copied unchanged.
            if (!text.starts_with("OMP_") && !text.starts_with("GOMP_") && !text.starts_with("PARLO_ENGINE_WAIT="))
                entries.emplace_back(text);
        }
        return entries;
    }

    // The 440 Hz tone the test desktop's microphone gives, as Parlo records it.
    static void writeTone(const std::filesystem::path& path, int seconds) {
        // For example, 5 seconds gives 80000 samples, 160000 data bytes and a RIFF size of 160036.
        const std::uint32_t samples = 16000u * static_cast<std::uint32_t>(seconds);
        std::string bytes = "RIFF";
        const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i)); };
        const auto u16 = [&](std::uint16_t v) { bytes += char(v); bytes += char(v >> 8); };
        u32(36 + samples * 2);
        bytes += "WAVEfmt ";
        // The fmt chunk holds size 16, PCM format 1, one channel, 16000 Hz, a byte rate of 32000
        // (16000 × 2), a block align of 2 and 16 bits per sample.
        u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
        bytes += "data";
        u32(samples * 2);
        for (std::uint32_t i = 0; i < samples; ++i)
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0))));
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path audio_;
    std::filesystem::path model_;
    bool resident_;
    std::vector<std::string> environment_;
    std::optional<ChildProcess> helper_;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    std::optional<EngineProtocol::Reader> reader_;
    // Per-call mode never prewarms, so it counts as ready from the start.
    bool ready_ = true;
};

}  // namespace parlo::bench
