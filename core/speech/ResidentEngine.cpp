/*
 * Routes transcription and speech detection to a long-lived helper process that holds the model,
 * and falls back to Transcriber's own per-call run whenever the helper cannot serve. Every request
 * takes mutex_ through lockForRequest, which also publishes in busyUntil_ how long others should
 * wait for it. setupFor derives a key from the model files, thread count and idle time; helperFor
 * reuses or restarts the helper for that key; exchange sends one request and counts deaths. Two
 * deaths in a row record the key in givenUpOn_, after which that key always runs per call.
 */
#include "speech/ResidentEngine.h"

#include "identity/BundledResources.h"
#include "speech/TranscriberError.h"
#include "text/Diagnostics.h"
#include "text/PhaseTrace.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace parlo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* helperName = "parlo-engine";
// Two deaths in a row without an answer in between: the model crashes the engine, stop trying.
constexpr int deathsBeforeGivingUp = 2;

// Path, size and modification time, so a model file replaced in place changes the setup key and
// restarts the helper. Errors go into ec instead of throwing, so an unreadable file still gives a
// key.
std::string fileIdentity(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto time = fs::last_write_time(path, ec);
    return path.string() + "|" + std::to_string(ec ? 0 : size) + "|" +
           std::to_string(time.time_since_epoch().count());
}

bool isExecutable(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A dictation waits this long for the model the helper is loading before it runs per call.
constexpr std::chrono::milliseconds loadWait = 30s;

// Enough for a slow model on a long recording; a helper silent for longer is taken for hung.
std::chrono::milliseconds answerTimeout(const fs::path& audio) {
    std::error_code ec;
    const auto bytes = fs::file_size(audio, ec);
    // 32000 bytes per second of audio; a 960,000-byte file is 30 s, giving 60 + 4 × 30 = 180 s.
    const auto seconds = ec ? 0 : bytes / 32000;  // 16 kHz, 16-bit mono
    return std::chrono::milliseconds(60'000 + 4'000 * static_cast<std::int64_t>(seconds));
}

}  // namespace

ResidentEngine::ResidentEngine(std::optional<fs::path> helper) : program_(std::move(helper)) {}

ResidentEngine::~ResidentEngine() = default;

std::optional<fs::path> ResidentEngine::findHelper() {
    std::error_code ec;
    // /proc/self/exe names the running binary on Linux; an error here just moves on to the bundle.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && isExecutable(self.parent_path() / helperName)) return self.parent_path() / helperName;
    const fs::path bundled = BundledResources::bundleURL() / "Contents/Helpers" / helperName;
    if (isExecutable(bundled)) return bundled;
    return std::nullopt;
}

std::string ResidentEngine::describeMode(bool helperFound, std::int64_t idleMinutes) {
    // The idle setting is checked first, so status names it even when no helper is installed.
    if (idleMinutes <= 0) return "per call (engineIdleMinutes is 0)";
    if (!helperFound) return "per call (parlo-engine is not installed)";
    return "resident, unloads after " + std::to_string(idleMinutes) + (idleMinutes == 1 ? " minute" : " minutes") +
           " idle";
}

int ResidentEngine::engineThreads() {
    // An unknown concurrency (0) still gives 1; the result is clamped to 1..4.
    return static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

void ResidentEngine::setIdleUnit(std::chrono::seconds unit) {
    std::lock_guard lock(mutex_);
    idleUnit_ = unit;
}

std::optional<pid_t> ResidentEngine::helperProcess() const {
    std::lock_guard lock(mutex_);
    if (!helper_) return std::nullopt;
    return helper_->pid();
}

// Atomic counter, read without the lock.
int ResidentEngine::helperStarts() const { return starts_; }

int ResidentEngine::fallbacks() const { return fallbacks_; }

std::optional<ResidentEngine::Setup> ResidentEngine::setupFor(const Transcriber& transcriber,
                                                              const Transcriber::EngineFiles& files) const {
    if (!program_ || transcriber.engineIdleMinutes() <= 0) return std::nullopt;
    // Minutes are capped at a year before multiplying by idleUnit_ (60 s unless a test shortens
    // it), so the product stays in range: 5 minutes gives 300 s.
    const auto idle = std::chrono::seconds(std::min<std::int64_t>(transcriber.engineIdleMinutes(), 60 * 24 * 365) *
                                           idleUnit_.count());
    // The voice model lives in the engine's state once used, so it is part of what is loaded.
    std::string key = fileIdentity(files.model) + "\n" + (files.vadModel ? fileIdentity(*files.vadModel) : "") +
                      "\n" + std::to_string(engineThreads()) + "\n" + std::to_string(idle.count());
    return Setup{std::move(key), idle};
}

void ResidentEngine::dropHelper() {
    // Forgets the helper and its key; warm_ goes false so the next prewarm loads again.
    helper_.reset();
    helperKey_.clear();
    warm_ = false;
}

// The helper for this setup, started when there is none, it has ended, or it holds another setup.
EngineHelperProcess* ResidentEngine::helperFor(const Setup& setup) {
    // A key given up on always runs per call, until the model files or settings change the key.
    if (setup.key == givenUpOn_) return nullptr;
    // A helper this close to its own idle exit is replaced rather than raced.
    const auto idleMargin = std::min<std::chrono::steady_clock::duration>(2s, helperIdle_ / 4);
    if (helper_ && (helperKey_ != setup.key || helper_->hasExited() ||
                    std::chrono::steady_clock::now() - lastUse_ + idleMargin >= helperIdle_))
        dropHelper();
    if (helper_) return helper_.get();
    try {
        helper_ = EngineHelperProcess::start(*program_, {"--threads", std::to_string(engineThreads()), "--idle-seconds",
                                                         std::to_string(setup.idle.count())});
    } catch (const std::system_error&) {
        return nullptr;
    }
    ++starts_;
    helperKey_ = setup.key;
    helperIdle_ = setup.idle;
    // The idle margin counts from the start of a fresh helper.
    lastUse_ = std::chrono::steady_clock::now();
    return helper_.get();
}

bool ResidentEngine::exchange(const EngineRequest& request, EngineAnswer& answer, std::chrono::milliseconds timeout) {
    const auto outcome = helper_->exchange(request, answer, timeout);
    // Updated on every outcome, since each one used the helper's time.
    lastUse_ = std::chrono::steady_clock::now();
    if (outcome == EngineHelperProcess::Outcome::answered) {
        deathsInARow_ = 0;
        return true;
    }
    // Any outcome other than an answer counts as a death; only an answer resets the count.
    if (++deathsInARow_ >= deathsBeforeGivingUp) givenUpOn_ = helperKey_;
    dropHelper();
    return false;
}

bool ResidentEngine::lockForRequest(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds holdsFor) {
    using Clock = std::chrono::steady_clock;
    // A free mutex is taken at once; otherwise the wait lasts only until the holder's announced
    // deadline, and a deadline already past gives up at once.
    if (!lock.try_lock()) {
        const auto until = Clock::time_point(Clock::duration(busyUntil_.load()));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left <= 0ms || !lock.try_lock_for(left)) return false;
    }
    // Announces this request's own deadline: holdsFor if given, else helperWait_ (2 s unless a
    // test changes it).
    busyUntil_ = (Clock::now() + (holdsFor.count() > 0 ? holdsFor : helperWait_.load())).time_since_epoch().count();
    return true;
}

std::string ResidentEngine::transcribe(const Transcriber& transcriber, const fs::path& audio) {
    if (!program_ || transcriber.engineIdleMinutes() <= 0) {
        // Per-call mode still drops a helper left from an earlier resident setting, but only when
        // the lock comes within the wait.
        if (std::unique_lock lock(mutex_, std::defer_lock); lockForRequest(lock)) dropHelper();
        return transcriber.transcribe(audio);
    }
    // Missing files fail here exactly as they do per call.
    const Transcriber::EngineFiles files = transcriber.findEngineFiles();
    {
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!lockForRequest(lock)) {
            // Another dictation has held the helper too long: this one does not queue behind it.
            ++fallbacks_;
            return transcriber.transcribe(audio);
        }
        const auto setup = setupFor(transcriber, files);
        if (EngineHelperProcess* helper = setup ? helperFor(*setup) : nullptr) {
            (void)helper;
            EngineRequest request{EngineRequest::Kind::transcribe,
                                  transcriber.arguments(files.model.string(), audio, files.vadModel)};
            EngineAnswer answer;
            PhaseTrace::mark("request sent to the resident engine");
            // The timeout grows with the audio's length (answerTimeout).
            const bool answered = exchange(request, answer, answerTimeout(audio));
            PhaseTrace::mark("resident engine answered");
            if (answered) {
                // Any reply counts as warm: ok, failed or declined all mean the helper has loaded
                // and answered.
                warm_ = true;
                if (answer.kind == EngineAnswer::Kind::ok) return Transcriber::transcriptFromOutput(answer.text);
                // A failed answer forwards the engine's diagnostics and throws, with no per-call
                // retry.
                if (answer.kind == EngineAnswer::Kind::failed) {
                    Transcriber::forwardEngineDiagnostics(answer.text);
                    throw TranscriberError::transcriptionFailed();
                }
                // Said out loud: a request the helper cannot serve (a new option it was not taught)
                // would otherwise cost every dictation the per-call engine's load without a trace.
                Diagnostics::warn("the resident engine left this dictation to whisper-cli: " + answer.text);
            }
        }
        // Reached with no setup, no helper, no answer or a declined request; the closing brace
        // releases the lock before the slow per-call run below.
        ++fallbacks_;
    }
    return transcriber.transcribe(audio);
}

std::optional<std::vector<SpeechSpan>> ResidentEngine::detectSpeech(const Transcriber& transcriber,
                                                                    const fs::path& audio) {
    try {
        // Without a voice model on disk there is nothing to ask.
        const auto vadModel = Transcriber::findVADModel();
        if (!vadModel || !program_ || transcriber.engineIdleMinutes() <= 0) return std::nullopt;
        const Transcriber::EngineFiles files = transcriber.findEngineFiles();
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!lockForRequest(lock)) return std::nullopt;
        const auto setup = setupFor(transcriber, files);
        if (!setup || !helperFor(*setup)) return std::nullopt;
        const EngineRequest request{EngineRequest::Kind::detectSpeech,
                                    {"-f", audio.string(), "--vad-model", vadModel->string(), "--vad-threshold",
                                     std::to_string(transcriber.vadThreshold())}};
        EngineAnswer answer;
        if (!exchange(request, answer, answerTimeout(audio)) || answer.kind != EngineAnswer::Kind::ok)
            return std::nullopt;
        std::vector<SpeechSpan> speech;
        std::istringstream lines(answer.text);
        // The answer is whitespace-separated start and end pairs; reading stops at the first pair
        // that does not parse, keeping the spans before it.
        for (SpeechSpan span; lines >> span.start >> span.end;) speech.push_back(span);
        return speech;
    } catch (const std::exception&) {
        return std::nullopt;  // missing files: the dictation itself reports them
    }
}

void ResidentEngine::prewarm(const Transcriber& transcriber) {
    if (!program_ || transcriber.engineIdleMinutes() <= 0) return;
    try {
        const Transcriber::EngineFiles files = transcriber.findEngineFiles();
        // A dictation or another warm-up holding the engine is loading it already.
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        // Announces loadWait (30 s) instead of helperWait: a dictation arriving during the load
        // waits up to that long for it.
        busyUntil_ = (std::chrono::steady_clock::now() + loadWait).time_since_epoch().count();
        const auto setup = setupFor(transcriber, files);
        if (!setup) return;
        // Already warm with this setup and still running: nothing to do.
        if (warm_ && helper_ && helperKey_ == setup->key && !helper_->hasExited()) return;
        if (!helperFor(*setup)) return;
        EngineRequest request{EngineRequest::Kind::prewarm,
                              transcriber.arguments(files.model.string(), fs::path(), files.vadModel)};
        EngineAnswer answer;
        // warm_ is set only by an ok answer; a death is counted by exchange like any other.
        if (exchange(request, answer, 120s)) warm_ = answer.kind == EngineAnswer::Kind::ok;
    } catch (const std::exception&) {
        // Missing files: the dictation itself reports them.
    }
}

}  // namespace parlo
