/*
 * Decides whether a take's transcription may reach the user. With the filter on and a transcriber
 * present, speech is measured first. A take measured as silent is refused before the engine runs,
 * and after the run the text of a take with little speech is checked against the phantom phrases.
 */
#include "controller/PhantomFilter.h"

#include "speech/NothingHeardError.h"
#include "speech/PhantomPhrases.h"
#include "speech/SpeechPresence.h"
#include "text/PhaseTrace.h"

#include <cstdio>

namespace parlo {

std::string PhantomFilter::transcribe(const std::filesystem::path& take, const Config& config,
                                      const DetectOperation& detect, const std::shared_ptr<Transcriber>& transcriber,
                                      const std::function<std::string()>& transcribeAndClean) {
    if (!config.filtersPhantomText() || !transcriber) return transcribeAndClean();
    SpeechPresence::DetectSpeech voiceModel;
    // The voice model is set only when detect is given. The lambda holds the transcriber's shared
    // pointer, so the transcriber lives as long as the model function.
    if (detect)
        voiceModel = [detect, transcriber](const std::filesystem::path& audio) { return detect(*transcriber, audio); };
    const auto heard = SpeechPresence::measure(take, voiceModel);
    if (!heard) return transcribeAndClean();
    // Ninety-six bytes hold the trace line; snprintf cuts a longer one short rather than
    // overflowing.
    char line[96];
    std::snprintf(line, sizeof line, "speech measured: %.2f s by %s", heard->seconds,
                  heard->byVoiceModel ? "the voice-activity model" : "its energy");
    PhaseTrace::mark(line);
    if (heard->level == SpeechPresence::Level::none) {
        PhaseTrace::mark("no speech: the engine is not run");
        throw NothingHeardError::noSpeech();
    }
    std::string text = transcribeAndClean();
    if (heard->level == SpeechPresence::Level::little &&
        PhantomPhrases::installed().isPhantom(text, config.customDictionary.value_or(std::vector<DictionaryEntry>{}))) {
        PhaseTrace::mark("phantom phrase dropped: " + text);
        throw NothingHeardError::phantomPhrase(text);
    }
    return text;
}

}  // namespace parlo
