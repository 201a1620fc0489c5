#pragma once

#include "keys/HotkeyConfig.h"

#include <functional>
#include <optional>
#include <string>

namespace parlo::app {

// Where the desktop assigns the push-to-talk key (its shortcut portal) instead of Parlo recording
// it: what the desktop says of the key, and the ways to its own settings. Main thread.
struct DesktopHotkey {
    enum class State {
        recordedHere,  // the desktop assigns nothing here (no portal, or it refused): Parlo records the key
        asking,        // the desktop has not answered yet
        none,          // the desktop has no key for Parlo's push-to-talk (yet)
        assigned,      // `key` names the key in the desktop's own words
    };
    struct Answer {
        State state = State::recordedHere;
        std::string key;
    };

    std::function<Answer()> answer;  // none: the desktop never assigns the key in this session
    // Asks the desktop now, where it has not answered yet, offering the configured hotkey.
    std::function<void(const HotkeyConfig& configured)> ask;
    // Opens the desktop's own shortcut settings; false where the desktop cannot be asked to.
    std::function<bool()> configure;
    // Why a hotkey cannot be the desktop's shortcut, with the routes that serve it anyway; absent: it can.
    std::function<std::optional<std::string>(const HotkeyConfig&)> problem;

    Answer current() const { return answer ? answer() : Answer{}; }
};

}  // namespace parlo::app
