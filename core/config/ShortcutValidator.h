/*
 * Declares the shortcut check and its result. A Decision can be built only through usable() or
 * rejected(). An absent reason therefore means usable, and a present one carries the sentence to
 * show. The key-code sets and message texts are public, so callers and tests read the same rules
 * check() applies.
 */
#pragma once

#include "config/HotkeyConfig.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace parlo {

// Decides whether a captured shortcut can drive dictation and, when not, says why in a sentence
// the windows show as they stand.
class ShortcutValidator {
public:
    class Decision {
    public:
        static Decision usable() { return Decision{}; }
        static Decision rejected(std::string reason) { return Decision{std::move(reason)}; }

        // Usability comes from the reason alone, so rejected("") still counts as not usable.
        bool isUsable() const { return !reason_; }
        // The sentence shown to the user; empty when usable.
        const std::string& reason() const;

        // Two decisions are equal when both are usable, or when both carry the same sentence.
        friend bool operator==(const Decision&, const Decision&) = default;

    private:
        Decision() = default;
        explicit Decision(std::string reason) : reason_(std::move(reason)) {}
        std::optional<std::string> reason_;
    };

    // Reads only the hotkey and the static tables, so the same hotkey always gets the same
    // decision.
    static Decision check(const HotkeyConfig& hotkey);

    static const std::set<std::uint16_t>& modifierOnlyKeys();
    static const std::set<std::uint16_t>& functionKeys();
    static const std::set<std::uint16_t>& reservedWithCommand();
    static const std::set<std::uint16_t>& screenshotKeys();

    static constexpr const char* capsLockMessage =
        "Caps Lock can't be used. macOS switches it on and off, so Parlo never hears you let go.";
    static constexpr const char* unknownKeyMessage = "Parlo can't use that key. Try another one.";
    static constexpr const char* leftCommandMessage =
        "Left Command on its own would start Parlo every time you copy or paste. Pick another key.";
    static constexpr const char* shiftMessage =
        "Shift on its own would start Parlo every time you type a capital letter. Pick another key.";
    static constexpr const char* bareKeyMessage =
        "That key on its own would start Parlo every time you type it. Hold Control, Option or Command "
        "with it.";
    static constexpr const char* screenshotMessage =
        "macOS uses that shortcut for screenshots. Pick another one.";
    static constexpr const char* reservedMessage = "macOS already uses that shortcut. Pick another one.";
};

}  // namespace parlo
