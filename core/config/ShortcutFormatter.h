#pragma once

#include "config/HotkeyConfig.h"

#include <cstdint>
#include <string>

namespace parlo {

// Friendly shortcut text for the windows and the menu ("Control + Space"), as opposed to the
// compact names of KeyCodes used on the command line.
class ShortcutFormatter {
public:
    static std::string keyName(std::uint16_t keyCode);
    static std::string display(const HotkeyConfig& hotkey);
};

}  // namespace parlo
