#pragma once

#include "keys/HotkeyConfig.h"

#include <functional>
#include <string>

namespace parlo {

// Where the desktop runs a command from its own keyboard shortcuts but offers Parlo no shortcut
// of its own (GNOME without a shortcut portal): the welcome creates one running `parlo ptt toggle`.
struct CustomShortcut {
    struct Outcome {
        std::string key;    // the key that now runs it, in the desktop's words
        std::string error;  // empty: created (or already there)
    };

    std::function<bool()> offered;  // none or false: the desktop assigns or Parlo records the key
    // Creates the shortcut, bound to `hotkey` where the desktop can bind it.
    std::function<Outcome(const HotkeyConfig& hotkey)> create;
};

}  // namespace parlo
