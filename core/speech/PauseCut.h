#pragma once

#include "speech/SpeechSpan.h"

#include <optional>
#include <vector>

namespace parlo {

// Where a take still being spoken may be cut so its first part can be transcribed at once: only in
// a pause between words, never inside speech, so each part decodes as the whole would.
class PauseCut {
public:
    struct Rules {
        double minimumPartSeconds = 3.0;   // shorter parts cost more in engine starts than they save
        double minimumPauseSeconds = 0.4;  // shorter gaps are breaths inside a phrase
        double settleSeconds = 0.6;        // the end of the audio: speech may go on there
    };

    // The cut, in seconds from the start of `seconds` of audio in which the model found `speech`
    // (in order): the middle of the latest pause long enough, with at least a part's length of
    // audio before it, over before the last `settleSeconds`. None: no such pause yet.
    static std::optional<double> find(const std::vector<SpeechSpan>& speech, double seconds, const Rules& rules);
};

}  // namespace parlo
