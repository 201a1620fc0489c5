/*
 * Builds the two user-facing errors for a take with nothing to paste; the phantom one quotes the
 * engine's invented text in curly quotation marks.
 */
#include "speech/NothingHeardError.h"

namespace parlo {

NothingHeardError NothingHeardError::noSpeech() {
    return NothingHeardError("Nothing was heard, so nothing was pasted.");
}

NothingHeardError NothingHeardError::phantomPhrase(const std::string& text) {
    return NothingHeardError("\u201C" + text +
                             "\u201D was not pasted: the take held hardly any speech, and the speech engine "
                             "makes up that phrase from silence.");
}

}  // namespace parlo
