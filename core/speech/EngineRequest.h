#pragma once

#include <string>
#include <vector>

namespace parlo {

// One request to the resident engine helper. The arguments are the engine command line exactly as
// the per-call engine would get it, so both paths read the same parameters.
struct EngineRequest {
    // detectSpeech: where the voice-activity model hears speech in a recording (-f, --vad-model,
    // --vad-threshold); the answer is one "<start> <end>" line in seconds per stretch.
    enum class Kind { transcribe, prewarm, detectSpeech };
    Kind kind = Kind::transcribe;
    std::vector<std::string> arguments;
};

}  // namespace parlo
