/*
 * Applies the shortcut rules in a fixed order and stops at the first verdict. The order is Caps
 * Lock, then unknown keys or modifiers, then keys that are modifiers themselves, then function
 * keys, then bare keys, then system-reserved chords. Modifier-only keys and function keys are
 * settled before the bare-key rule, so they need no chord.
 */
#include "config/ShortcutValidator.h"

#include "config/KeyCodes.h"

#include <limits>

namespace parlo {

// A usable decision has no reason; returning one shared empty static keeps the reference valid
// without building a string on each call.
const std::string& ShortcutValidator::Decision::reason() const {
    static const std::string none;
    return reason_ ? *reason_ : none;
}

const std::set<std::uint16_t>& ShortcutValidator::modifierOnlyKeys() {
    static const std::set<std::uint16_t> keys{54, 55, 56, 58, 59, 60, 61, 62, 63};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::functionKeys() {
    static const std::set<std::uint16_t> keys{122, 120, 99, 118, 96, 97, 98, 100,
                                              101, 109, 103, 111, 105, 107, 113};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::reservedWithCommand() {
    static const std::set<std::uint16_t> keys{49, 48, 12, 13, 4, 46, 45, 17, 8,
                                              9,  7,  6,  0,  1, 3, 35, 43, 50};
    return keys;
}

const std::set<std::uint16_t>& ShortcutValidator::screenshotKeys() {
    static const std::set<std::uint16_t> keys{20, 21, 23};
    return keys;
}

ShortcutValidator::Decision ShortcutValidator::check(const HotkeyConfig& hotkey) {
    const std::uint64_t mask = hotkey.modifierFlags();
    // modifierFlags() yields the all-ones value when a modifier cannot be mapped, and such a
    // hotkey is refused as unknown.
    const bool maskInvalid = mask == std::numeric_limits<std::uint64_t>::max();
    const std::uint16_t key = hotkey.keyCode;

    // Caps Lock has no key name, so it must be caught before the unknown-key rule.
    if (key == KeyCodes::capsLock) return Decision::rejected(capsLockMessage);
    if (!KeyCodes::codeToName().contains(key) || maskInvalid) return Decision::rejected(unknownKeyMessage);

    if (modifierOnlyKeys().contains(key)) {
        // A modifier-type key held with other modifiers is accepted outright. Alone, only key 55
        // and keys 56 and 60 are refused; the other modifier-only keys pass.
        if (!hotkey.modifiers.empty()) return Decision::usable();
        if (key == 55) return Decision::rejected(leftCommandMessage);
        if (key == 56 || key == 60) return Decision::rejected(shiftMessage);
        return Decision::usable();
    }
    if (functionKeys().contains(key)) return Decision::usable();

    constexpr std::uint64_t chordMask = ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
    // Shift or fn alone is not a chord: Shift with an ordinary key is refused as a bare key.
    if ((mask & chordMask) == 0) return Decision::rejected(bareKeyMessage);
    // The masks must match exactly, so adding Option or Control to a reserved Command chord makes
    // it usable.
    if (mask == (ModifierFlag::command | ModifierFlag::shift) && screenshotKeys().contains(key))
        return Decision::rejected(screenshotMessage);
    if (mask == ModifierFlag::command && reservedWithCommand().contains(key))
        return Decision::rejected(reservedMessage);
    return Decision::usable();
}

}  // namespace parlo
