#pragma once

namespace parlo {

enum class InsertionResult {
    pasted,             // the text was placed and the paste keystroke sent
    copiedToClipboard,  // the text was only placed on the pasteboard
    failed,             // the text could not be placed anywhere: the user must be told
    sessionLocked,      // the screen was locked: nothing was pasted and the pasteboard is unchanged
    focusMoved,         // the text came back late and the focus had moved on: nothing was pasted
};

}  // namespace parlo
