#pragma once

#include <cstdint>
#include <optional>

namespace parlo {

// The one table between the hotkey vocabulary's key codes (keys/KeyCodes.h) and the kernel's
// evdev key codes (linux/input-event-codes.h), as a keyboard device reports them whatever the layout.
class EvdevKeyTable {
public:
    static std::optional<std::uint16_t> evdevCode(std::uint16_t vocabularyCode);
    static std::optional<std::uint16_t> vocabularyCode(std::uint16_t evdevCode);
    // The modifier-flag bit (keys/HotkeyConfig.h) an evdev modifier key holds; 0 for other keys.
    static std::uint64_t modifierFlag(std::uint16_t evdevCode);
};

}  // namespace parlo
