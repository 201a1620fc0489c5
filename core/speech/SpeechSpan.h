#pragma once

namespace parlo {

// A stretch of a recording the voice-activity model took for speech, in seconds from its start.
struct SpeechSpan {
    double start = 0;
    double end = 0;
};

}  // namespace parlo
