#pragma once

#include "keys/HotkeyConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// Lets the shortcut control capture a lone modifier key (Right Option on its own, say), which
// ordinary key-down capture never sees: a modifier pressed and released with nothing else is taken.
struct ShortcutRecorderState {
    struct Outcome {
        enum class Kind { captured, stillRecording, cancelled };
        Kind kind = Kind::stillRecording;
        std::optional<HotkeyConfig> hotkey;  // set only when captured

        static Outcome captured(HotkeyConfig h) { return {Kind::captured, std::move(h)}; }
        static Outcome stillRecording() { return {Kind::stillRecording, std::nullopt}; }
        static Outcome cancelled() { return {Kind::cancelled, std::nullopt}; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    std::optional<std::uint16_t> firstModifierKey;
    int modifierKeysPressed = 0;

    // An ordinary key press while recording, with the modifier names held at that moment.
    Outcome keyDown(std::uint16_t keyCode, const std::vector<std::string>& modifiers) const;

    // Every modifier-flags change while recording: the modifier key that changed, and whether any of
    // Shift, Control, Option, Command or Function is still held afterwards.
    Outcome modifierChanged(std::uint16_t keyCode, bool anyModifierStillDown);

    friend bool operator==(const ShortcutRecorderState&, const ShortcutRecorderState&) = default;
};

}  // namespace parlo
