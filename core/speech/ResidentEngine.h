#pragma once

#include "speech/EngineHelperProcess.h"
#include "speech/SpeechSpan.h"
#include "speech/Transcriber.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// Keeps the speech model loaded in a parlo-engine helper between dictations, so a dictation costs
// only the recognition itself. Gives exactly what Transcriber::transcribe gives (same text, same
// errors); whenever the helper is missing, cannot start, dies or answers nonsense, that dictation
// runs through the per-call engine and the next one starts a fresh helper. A helper that dies twice
// in a row without answering is not started again for the same model files.
//
// Threads: every operation may be called from any thread except the main thread (they block).
// One request reaches the helper at a time; a second dictation waits for the first.
class ResidentEngine {
public:
    // None: no helper; every dictation runs per call.
    explicit ResidentEngine(std::optional<std::filesystem::path> helper);
    ~ResidentEngine();
    ResidentEngine(const ResidentEngine&) = delete;
    ResidentEngine& operator=(const ResidentEngine&) = delete;

    // parlo-engine beside the running executable, else in the bundle's Contents/Helpers.
    static std::optional<std::filesystem::path> findHelper();
    // What `parlo status` says about the engine for this idle setting.
    static std::string describeMode(bool helperFound, std::int64_t idleMinutes);
    // The per-call engine's thread count, which the helper uses too.
    static int engineThreads();

    std::string transcribe(const Transcriber& transcriber, const std::filesystem::path& audio);
    // Where the voice-activity model hears speech in `audio`, asked of the helper that holds this
    // setup's model. None when there is no such helper (per call only, none installed), no voice
    // model on disk, or no answer. Never throws.
    std::optional<std::vector<SpeechSpan>> detectSpeech(const Transcriber& transcriber,
                                                        const std::filesystem::path& audio);
    // Loads the model and warms the engine up unless that is done or under way. Never throws.
    void prewarm(const Transcriber& transcriber);

    // --- what tests and benchmarks read ---
    std::optional<pid_t> helperProcess() const;
    int helperStarts() const;
    int fallbacks() const;
    // The idle time is given in minutes in the configuration; tests shorten it.
    void setIdleUnit(std::chrono::seconds unit);

private:
    struct Setup {
        std::string key;  // what restarts the helper when it changes
        std::chrono::seconds idle;
    };
    std::optional<Setup> setupFor(const Transcriber& transcriber, const Transcriber::EngineFiles& files) const;
    EngineHelperProcess* helperFor(const Setup& setup);
    bool exchange(const EngineRequest& request, EngineAnswer& answer, std::chrono::milliseconds timeout);
    void dropHelper();

    const std::optional<std::filesystem::path> program_;
    mutable std::mutex mutex_;
    std::unique_ptr<EngineHelperProcess> helper_;
    std::string helperKey_;
    bool warm_ = false;
    std::chrono::steady_clock::time_point lastUse_;
    std::chrono::seconds helperIdle_{0};
    int deathsInARow_ = 0;
    std::string givenUpOn_;
    int starts_ = 0;
    int fallbacks_ = 0;
    std::chrono::seconds idleUnit_{60};
};

}  // namespace parlo
