#pragma once

#include "keys/HotkeyConfig.h"
#include "identity/TargetPlatform.h"

#include <cstdint>
#include <string>

namespace parlo {

// Friendly shortcut text for the windows and the menu ("Control + Space" on a Mac, "Ctrl + Space"
// on a PC), as opposed to the compact names of KeyCodes used on the command line.
class ShortcutFormatter {
public:
    static std::string keyName(std::uint16_t keyCode, TargetPlatform platform = buildPlatform);
    static std::string display(const HotkeyConfig& hotkey, TargetPlatform platform = buildPlatform);
};

}  // namespace parlo
