#pragma once

#include "speech/EngineHelperProcess.h"
#include "speech/SpeechSpan.h"
#include "speech/Transcriber.h"

#include <atomic>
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
// One request reaches the helper at a time. A second dictation waits for the first no longer than
// helperWait from the first's start (a model still loading: longer), then runs per call, so a hung
// or slow run never holds the others.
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
    // How long a dictation waits for the helper busy with another before it runs per call.
    static constexpr std::chrono::milliseconds helperWait{2000};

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
    // Replaces helperWait: tests that need two dictations on one helper however slow the machine.
    void setHelperWait(std::chrono::milliseconds wait) { helperWait_ = wait; }

private:
    struct Setup {
        std::string key;  // what restarts the helper when it changes
        std::chrono::seconds idle;
    };
    std::optional<Setup> setupFor(const Transcriber& transcriber, const Transcriber::EngineFiles& files) const;
    EngineHelperProcess* helperFor(const Setup& setup);
    bool exchange(const EngineRequest& request, EngineAnswer& answer, std::chrono::milliseconds timeout);
    void dropHelper();
    // Locks for a request that others wait for `holdsFor` at most, waiting itself no longer than
    // the current holder allows. False: busy too long, nothing locked.
    // Zero `holdsFor`: helperWait.
    bool lockForRequest(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds holdsFor = {});

    const std::optional<std::filesystem::path> program_;
    // Held for the whole of a request, as it owns the helper's pipes.
    mutable std::timed_mutex mutex_;
    // Until when the holder of mutex_ is waited for; read without it by those deciding whether to wait.
    std::atomic<std::chrono::steady_clock::rep> busyUntil_{0};
    std::atomic<std::chrono::milliseconds> helperWait_{helperWait};
    std::unique_ptr<EngineHelperProcess> helper_;
    std::string helperKey_;
    bool warm_ = false;
    std::chrono::steady_clock::time_point lastUse_;
    std::chrono::seconds helperIdle_{0};
    int deathsInARow_ = 0;
    std::string givenUpOn_;
    std::atomic<int> starts_{0};
    std::atomic<int> fallbacks_{0};
    std::chrono::seconds idleUnit_{60};
};

}  // namespace parlo
