#pragma once

#include "config/Config.h"
#include "controller/SpeechEngineOperations.h"
#include "speech/Transcriber.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace parlo {

// Keeps what the speech engine invents from silence out of the focused application: a take without
// speech never reaches the engine, and the text of a take with little speech is dropped when it is
// one of the known phantom phrases (PhantomPhrases). Text from a take with clear speech always
// passes. Both refusals throw NothingHeardError, so the take is kept like one the engine failed on
// and the user can transcribe it again from the menu.
//
// Threads: the transcription lane (it reads the take and may ask the voice-activity model).
class PhantomFilter {
public:
    using DetectOperation = decltype(SpeechEngineOperations::detectSpeech);

    // `transcribeAndClean` runs the engine and the clean-up on the take; with the filter off in
    // `config`, or a take that cannot be read, it just runs.
    static std::string transcribe(const std::filesystem::path& take, const Config& config,
                                  const DetectOperation& detect, const std::shared_ptr<Transcriber>& transcriber,
                                  const std::function<std::string()>& transcribeAndClean);
};

}  // namespace parlo
