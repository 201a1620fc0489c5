#pragma once

#include <optional>
#include <string>

namespace parlo {

// Where no key reaches Parlo but through the compositor's own configuration (a wlroots compositor
// without a readable keyboard or a shortcut portal): the lines that bind a key to `parlo ptt` in
// the running compositor's words, the file they go in and what makes it read them again.
struct CompositorBinding {
    std::string lines;   // to paste into the file, one binding a line
    std::string file;    // "~/.config/sway/config"; empty: the compositor is not known
    std::string reload;  // the command that reloads it; empty: it reloads by itself, or not known

    // The running compositor, named by `swaySocket` (SWAYSOCK) or `currentDesktop`
    // (XDG_CURRENT_DESKTOP, colon-separated); either may be null.
    static CompositorBinding of(const char* currentDesktop, const char* swaySocket);
    // The step's sentence: where the lines go and what to run then.
    std::string instruction() const;
};

}  // namespace parlo
