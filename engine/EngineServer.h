#pragma once

#include "speech/EngineAnswer.h"
#include "speech/EngineRequest.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <ggml.h>

struct whisper_context;
struct whisper_vad_context;

namespace parlo {

// The helper's one long-lived engine: keeps a speech model loaded and answers one request at a time
// with what the per-call engine would have printed for the same command line.
//
// Threads: one. Every whisper call happens on the thread that calls run() (or handle()).
class EngineServer {
public:
    explicit EngineServer(int threads);

    // Starts this helper over with the other wait policy (see EngineEnvironment): the idle time it
    // has left, whether its threads are to wait passively, and the request that warms the new one
    // up. Returns only when that failed.
    using Restart = std::function<void(std::chrono::seconds idleLeft, bool passive, const std::vector<std::string>& warm)>;
    // Set when Parlo chose the wait policy; without it the helper keeps the one it started with.
    void setRestart(Restart restart) { restart_ = std::move(restart); }
    ~EngineServer();
    EngineServer(const EngineServer&) = delete;
    EngineServer& operator=(const EngineServer&) = delete;

    // Serves requests from `in` until it closes, or until no request came for `idle` (none: never).
    // Returns the process exit status.
    int run(int in, int out, std::optional<std::chrono::seconds> idle);

    EngineAnswer handle(const EngineRequest& request);

private:
    struct Options;
    EngineAnswer transcribe(const Options& options, const std::vector<float>& samples);
    EngineAnswer detectSpeech(const std::vector<std::string>& arguments);
    std::optional<EngineAnswer> load(const Options& options);
    // The voice-activity model at `path`, loaded once for one thread; null when it cannot load.
    whisper_vad_context* vadModel(const std::string& path);
    const std::vector<int>& suppressedTokens(const std::string& pattern);
    EngineAnswer failure(const std::string& line) const;
    // Counts the looks in a row that call for the other wait policy, and sets the next request's threads.
    void lookAtLoad();
    static void log(enum ggml_log_level level, const char* text, void* self);

    int threads_;
    bool passive_;  // the worker threads wait passively, not spinning
    Restart restart_;
    int outgrownLooks_ = 0;
    int requestThreads_;
    std::vector<std::string> warm_;  // the last request that loaded the model
    whisper_context* context_ = nullptr;
    std::string modelPath_;
    whisper_vad_context* vad_ = nullptr;  // pauses while a take goes on
    std::string vadPath_;
    std::map<std::string, std::vector<int>> suppressed_;
    std::string diagnostics_;
};

}  // namespace parlo
