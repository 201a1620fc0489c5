#include "keys/ShortcutRecorderState.h"

#include "keys/KeyCodes.h"
#include "keys/ShortcutValidator.h"

namespace parlo {

ShortcutRecorderState::Outcome ShortcutRecorderState::keyDown(std::uint16_t keyCode,
                                                              const std::vector<std::string>& modifiers) const {
    // Escape with a modifier is a real shortcut candidate; only bare Escape backs out.
    if (keyCode == KeyCodes::escape && modifiers.empty()) return Outcome::cancelled();
    return Outcome::captured(HotkeyConfig{keyCode, modifiers});
}

ShortcutRecorderState::Outcome ShortcutRecorderState::modifierChanged(std::uint16_t keyCode,
                                                                      bool anyModifierStillDown) {
    // Caps Lock arrives as a flags change; hand it over so the validator can explain the refusal.
    if (keyCode == KeyCodes::capsLock) return Outcome::captured(HotkeyConfig{KeyCodes::capsLock, {}});
    if (!ShortcutValidator::modifierOnlyKeys().contains(keyCode)) return Outcome::stillRecording();

    if (anyModifierStillDown) {
        if (!firstModifierKey) firstModifierKey = keyCode;
        ++modifierKeysPressed;
        return Outcome::stillRecording();
    }

    Outcome outcome = Outcome::stillRecording();
    if (firstModifierKey && modifierKeysPressed == 1) outcome = Outcome::captured(HotkeyConfig{*firstModifierKey, {}});
    firstModifierKey.reset();
    modifierKeysPressed = 0;
    return outcome;
}

}  // namespace parlo
