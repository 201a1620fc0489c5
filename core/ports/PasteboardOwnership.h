#pragma once

#include <functional>
#include <string>

namespace parlo {

// Whether the desktop already hands out text this process has just put on the pasteboard. On X11
// taking the clipboard and answering for it are separate steps, and an application that asks in
// between gets nothing or the old contents, so the paste keystroke waits for this answer.
class PasteboardOwnership {
public:
    using Done = std::function<void(bool serving)>;

    virtual ~PasteboardOwnership() = default;

    // Calls `done` on the main thread, never from inside this call: true once the pasteboard (and
    // the primary selection when `alsoSelection`) serves `text` to another client, false when that
    // has not happened within the implementation's deadline. The main loop keeps running meanwhile.
    virtual void whenServing(const std::string& text, bool alsoSelection, Done done) = 0;

    // Runs `then(true)` once an application has asked for the text after the paste keystroke, or
    // `then(false)` after `seconds` without that; where that cannot be told, `then(true)` at once.
    // Work that is not urgent waits for this, because the pasting application waits for this
    // process's answer meanwhile.
    using Fetched = std::function<void(bool fetched)>;
    virtual void whenFetched(double seconds, Fetched then) {
        (void)seconds;
        then(true);
    }
};

}  // namespace parlo
