#pragma once

#include <optional>
#include <string>

#include "keys/HotkeyConfig.h"

namespace parlo {

// A hotkey in the words desktop shortcut portals take for a preferred trigger: the modifiers
// CTRL, ALT, SHIFT and LOGO, then the key's keysym name, joined by '+' ("CTRL+ALT+p", "F9").
class PortalShortcutTrigger {
public:
    // Absent for what no desktop shortcut can be: a modifier key on its own, a key held with fn, a
    // key or modifier name the syntax has no word for.
    static std::optional<std::string> preferred(const HotkeyConfig& hotkey);
    static std::optional<std::string> preferred(std::uint16_t keyCode, std::uint64_t modifierFlags);
};

}  // namespace parlo
