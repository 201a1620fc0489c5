#pragma once

#include <string>

namespace parlo {

// The helper's reply to one request.
struct EngineAnswer {
    enum class Kind {
        ok,           // text: the engine's standard output for this dictation
        failed,       // text: the engine's diagnostics; the per-call engine would have failed too
        unsupported,  // text: why; this request must run through the per-call engine instead
    };
    Kind kind = Kind::ok;
    std::string text;
};

}  // namespace parlo
