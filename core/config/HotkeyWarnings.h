#pragma once

#include "config/Config.h"

#include <optional>
#include <string>

namespace parlo {

// Warnings about hotkeys that are stored fine but cannot work on the keyboard at hand. Pure: the
// caller says what the keyboard has, so the command line and the application share the words.
class HotkeyWarnings {
public:
    // The "Warning: " line for hotkeys that need the fn key (alone or held with another key) when
    // the keyboard has no key the desktop reports as fn; absent when there is nothing to say.
    static std::optional<std::string> missingFnKey(const Config& config, bool keyboardHasFnKey);
};

}  // namespace parlo
