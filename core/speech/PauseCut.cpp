#include "speech/PauseCut.h"

#include <algorithm>

namespace parlo {

std::optional<double> PauseCut::find(const std::vector<SpeechSpan>& speech, double seconds, const Rules& rules) {
    const double settled = seconds - rules.settleSeconds;
    std::optional<double> cut;
    // Before the first word there is nothing to transcribe yet, so only gaps after speech count,
    // the silence after the last word (as far as it is settled) among them.
    for (std::size_t i = 0; i < speech.size(); ++i) {
        const double from = speech[i].end;
        const double to = std::min(i + 1 < speech.size() ? speech[i + 1].start : settled, settled);
        if (to - from < rules.minimumPauseSeconds) continue;
        const double middle = (from + to) / 2;
        if (middle >= rules.minimumPartSeconds) cut = middle;
    }
    return cut;
}

}  // namespace parlo
