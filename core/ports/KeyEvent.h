#pragma once

#include <cstdint>

namespace parlo {

// One keyboard event as the hotkey logic sees it. Key codes are the vocabulary's virtual key codes
// (see keys/KeyCodes.h); a modifier key on its own is reported as flagsChanged with its own key
// code, never as keyDown or keyUp. `modifierFlags` holds the modifier-flag bits (keys/HotkeyConfig.h)
// held after the event.
struct KeyEvent {
    enum class Type : std::uint8_t { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    bool isRepeat = false;  // an auto-repeated key down

    // Event-mask bits of the three kinds, as monitors are asked for them.
    static constexpr std::uint64_t keyDownMask = 1u << 10;
    static constexpr std::uint64_t keyUpMask = 1u << 11;
    static constexpr std::uint64_t flagsChangedMask = 1u << 12;
    static constexpr std::uint64_t maskOf(Type type) {
        switch (type) {
        case Type::keyDown: return keyDownMask;
        case Type::keyUp: return keyUpMask;
        case Type::flagsChanged: return flagsChangedMask;
        }
        return 0;
    }

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace parlo
