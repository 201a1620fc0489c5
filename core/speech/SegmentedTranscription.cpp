/*
 * Transcribes a recording while it is still being made, in parts cut at pauses, so only the tail
 * remains when recording stops. A background thread started by start() polls the growing take
 * every timing_.look, appends new samples to pending_, asks the engine where speech is, and
 * transcribes the part before a settled pause with the earlier texts as its prompt. finish() stops
 * and joins that thread, then transcribes the rest and joins all texts with spaces; with no part
 * done, or after a failed part, it transcribes the whole take in one pass. pending_, consumed_,
 * lastLook_ and failed_ are used only by that thread until finish joins it.
 */
#include "speech/SegmentedTranscription.h"

#include "speech/Pcm16Wav.h"
#include "text/PhaseTrace.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace parlo {

namespace fs = std::filesystem;

namespace {

// A temporary file for one part, removed when it goes out of scope.
class PartFile {
public:
    PartFile() {
        // The process id plus a process-wide counter keeps the names of concurrent parts apart.
        static std::atomic<unsigned> next{0};
        path_ = fs::temp_directory_path() /
                ("parlo-part-" + std::to_string(::getpid()) + "-" + std::to_string(next++) + ".wav");
    }
    ~PartFile() {
        std::error_code ignored;
        // A file already gone or not removable is ignored.
        fs::remove(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

constexpr double rate = Pcm16Wav::sampleRate;

}  // namespace

SegmentedTranscription::SegmentedTranscription(fs::path take, Transcriber transcriber, Engine engine)
    : SegmentedTranscription(std::move(take), std::move(transcriber), std::move(engine), Timing{}) {}

SegmentedTranscription::SegmentedTranscription(fs::path take, Transcriber transcriber, Engine engine, Timing timing)
    : take_(std::move(take)), transcriber_(std::move(transcriber)), engine_(std::move(engine)), timing_(timing) {}

// Stops and joins the thread without transcribing what is left.
SegmentedTranscription::~SegmentedTranscription() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SegmentedTranscription::start() {
    // Called once: assigning over a still-joinable thread would terminate the program.
    thread_ = std::thread([this] { run(); });
}

int SegmentedTranscription::parts() const {
    std::lock_guard lock(mutex_);
    return parts_;
}

bool SegmentedTranscription::finishing() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void SegmentedTranscription::run() {
    std::unique_lock lock(mutex_);
    // Sleeps `look` between passes; the wait ends as soon as stopping_ is set, and the lock is
    // dropped during each pass so finish can set it meanwhile.
    while (!wake_.wait_for(lock, timing_.look, [this] { return stopping_; })) {
        lock.unlock();
        cutWhatIsSettled();
        lock.lock();
    }
}

void SegmentedTranscription::cutWhatIsSettled() {
    // After a failed part, no more cuts; finish transcribes the whole take.
    if (failed_) return;
    // A file that cannot be read now is simply tried again on the next pass.
    if (const auto more = Pcm16Wav::samplesFrom(take_, consumed_)) {
        pending_.insert(pending_.end(), more->begin(), more->end());
        consumed_ += more->size();
    }
    const PauseCut::Rules& rules = timing_.cut;
    // With 3.0 s parts and a 0.6 s settle, that is 3.6 × 16000 = 57,600 samples before the first
    // look.
    const auto enough = static_cast<std::size_t>((rules.minimumPartSeconds + rules.settleSeconds) * rate);
    // The model is asked again only once there is new audio worth a look.
    if (pending_.size() < enough || pending_.size() < lastLook_ + static_cast<std::size_t>(0.25 * rate)) return;
    // The next look needs 4000 more samples (0.25 s at 16 kHz) than this one.
    lastLook_ = pending_.size();
    PartFile look;
    // A write failure skips this pass; lastLook_ has already moved, so the next try waits for more
    // audio.
    if (!Pcm16Wav::write(look.path(), pending_.data(), pending_.size())) return;
    const auto speech = engine_.detectSpeech(look.path());
    if (!speech) return;
    // Let go meanwhile: what is left goes as the one last part at once, rather than behind a part
    // the engine would start only now.
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
    }
    const auto cut = PauseCut::find(*speech, static_cast<double>(pending_.size()) / rate, rules);
    if (!cut) return;
    // The cut in samples, never past what is pending: a cut at 4.2 s is 67,200 samples.
    const auto count = std::min(pending_.size(), static_cast<std::size_t>(*cut * rate));
    try {
        // texts_ does not yet hold this part, so its prompt carries only the earlier parts.
        std::string text = transcribePart(pending_, count);
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
        ++parts_;
    } catch (const std::exception&) {
        failed_ = true;  // the whole take goes in one pass at the end
        return;
    }
    // The samples leave pending_ only after success; lastLook_ resets because pending_ just
    // shrank, so the next pass is gated by `enough` alone.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    lastLook_ = 0;
}

// One part with the text so far as its prompt, after the user's own prompt, as one pass would
// carry it from window to window.
std::string SegmentedTranscription::transcribePart(const std::vector<std::int16_t>& samples, std::size_t count) {
    PartFile part;
    if (!Pcm16Wav::write(part.path(), samples.data(), count)) throw std::runtime_error("part not written");
    // The user's prompt first, then each non-empty earlier text, separated by single spaces.
    std::string prompt = transcriber_.whisperPrompt().value_or("");
    for (const std::string& text : texts_) {
        if (text.empty()) continue;
        if (!prompt.empty()) prompt += ' ';
        prompt += text;
    }
    // A fresh Transcriber with the same model, language and voice settings, the other options
    // copied below, and the built-up prompt in place of the user's.
    Transcriber prompted(transcriber_.modelSize(), transcriber_.language(),
                         prompt.empty() ? std::nullopt : std::optional<std::string>(prompt), transcriber_.vadEnabled(),
                         transcriber_.vadThreshold());
    prompted.setSpokenPunctuation(transcriber_.spokenPunctuation());
    prompted.setCustomDictionary(transcriber_.customDictionary());
    prompted.setEngineIdleMinutes(transcriber_.engineIdleMinutes());
    prompted.setFitAudioContext(transcriber_.fitAudioContext());
    return engine_.transcribe(prompted, part.path());
}

std::string SegmentedTranscription::joined(const std::string& last) const {
    std::string text;
    const auto add = [&](const std::string& piece) {
        // Empty pieces are skipped, so no double spaces appear.
        if (piece.empty()) return;
        if (!text.empty()) text += ' ';
        text += piece;
    };
    for (const std::string& piece : texts_) add(piece);
    add(last);
    return text;
}

std::string SegmentedTranscription::finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // With no part done or after a failed one, the whole take goes in one pass and pending_ is not
    // used.
    if (texts_.empty() || failed_) return engine_.transcribe(transcriber_, take_);
    PhaseTrace::mark("last part of a segmented take");
    // Adds what was written since the thread's last read; an unreadable file leaves pending_ as it
    // was.
    if (const auto rest = Pcm16Wav::samplesFrom(take_, consumed_)) pending_.insert(pending_.end(), rest->begin(), rest->end());
    // Nothing left after the last cut: the parts alone.
    if (pending_.empty()) return joined("");
    return joined(transcribePart(pending_, pending_.size()));
}

}  // namespace parlo
