#pragma once

#include "speech/PauseCut.h"
#include "speech/SpeechSpan.h"
#include "speech/Transcriber.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace parlo {

// Transcribes a take while it is still being spoken. A thread of its own reads the recording as the
// recorder's writer adds to it, asks the voice-activity model where the pauses are, and sends each
// finished part (cut only in a pause) to the engine at once, with the text of the parts before it
// as the prompt. At the end only the part after the last cut is left. The recording file is never
// touched; the parts are temporary files of their own.
//
// Without a single cut (a take shorter than a part, no pause, no answer from the voice-activity
// model) or after any part failed, the whole take goes to the engine in one pass, as without this.
class SegmentedTranscription {
public:
    struct Engine {
        // The speech in a recording, in order; none when it cannot tell.
        std::function<std::optional<std::vector<SpeechSpan>>(const std::filesystem::path&)> detectSpeech;
        // The engine's text for a recording with these settings (throws as Transcriber does).
        std::function<std::string(const Transcriber&, const std::filesystem::path&)> transcribe;
    };
    struct Timing {
        PauseCut::Rules cut;
        // How often the growing recording is read: a pause becomes a cut at most this late, and a
        // part sent late is more likely still with the engine when the key is let go.
        std::chrono::milliseconds look{250};
    };

    SegmentedTranscription(std::filesystem::path take, Transcriber transcriber, Engine engine);
    SegmentedTranscription(std::filesystem::path take, Transcriber transcriber, Engine engine, Timing timing);
    ~SegmentedTranscription();
    SegmentedTranscription(const SegmentedTranscription&) = delete;
    SegmentedTranscription& operator=(const SegmentedTranscription&) = delete;

    // Starts following the recording; call once it is being written.
    void start();
    // Blocks. Once the recording is complete: the take's text (markers stripped, no clean-up), as
    // one pass of the engine gives it. Throws what the engine throws.
    std::string finish();

    // Parts sent to the engine while the take went on.
    int parts() const;
    // finish() has been called: no part starts any more.
    bool finishing() const;

private:
    void run();
    void cutWhatIsSettled();
    std::string transcribePart(const std::vector<std::int16_t>& samples, std::size_t count);
    std::string joined(const std::string& last) const;

    const std::filesystem::path take_;
    const Transcriber transcriber_;
    const Engine engine_;
    const Timing timing_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;

    // Only the thread touches these until finish() has joined it.
    std::vector<std::int16_t> pending_;  // read but not yet part of a sent part
    std::size_t consumed_ = 0;           // samples of the recording read so far
    std::size_t lastLook_ = 0;           // pending samples when the model was last asked
    std::vector<std::string> texts_;
    bool failed_ = false;
    int parts_ = 0;
};

}  // namespace parlo
