#pragma once

#include <string>
#include <vector>

namespace parlo {

// One request to the resident engine helper. The arguments are the engine command line exactly as
// the per-call engine would get it, so both paths read the same parameters.
struct EngineRequest {
    enum class Kind { transcribe, prewarm };
    Kind kind = Kind::transcribe;
    std::vector<std::string> arguments;
};

}  // namespace parlo
