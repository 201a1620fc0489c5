#pragma once

#include "keys/HotkeyConfig.h"
#include "identity/TargetPlatform.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace parlo {

// Decides whether a captured shortcut can drive dictation and, when not, says why in a sentence
// the windows show as they stand. The rules follow the platform's keyboard: on a Mac, Command
// carries copy, paste and the application shortcuts; on a PC, Control does, Super belongs to the
// desktop and Alt to the window manager.
class ShortcutValidator {
public:
    class Decision {
    public:
        static Decision usable() { return Decision{}; }
        static Decision rejected(std::string reason) { return Decision{std::move(reason)}; }

        bool isUsable() const { return !reason_; }
        // The sentence shown to the user; empty when usable.
        const std::string& reason() const;

        friend bool operator==(const Decision&, const Decision&) = default;

    private:
        Decision() = default;
        explicit Decision(std::string reason) : reason_(std::move(reason)) {}
        std::optional<std::string> reason_;
    };

    static Decision check(const HotkeyConfig& hotkey, TargetPlatform platform = buildPlatform);

    static const std::set<std::uint16_t>& modifierOnlyKeys();
    static const std::set<std::uint16_t>& functionKeys();
    // Mac: taken with Command alone; digits taken with Command + Shift for screenshots.
    static const std::set<std::uint16_t>& reservedWithCommand();
    static const std::set<std::uint16_t>& screenshotKeys();
    // PC: taken by applications with Control alone; by the window manager with Alt.
    static const std::set<std::uint16_t>& reservedWithControl();
    static const std::set<std::uint16_t>& windowManagerKeys();

    // Sentences that do not name the system; the others come from PlatformTerms.
    static constexpr const char* unknownKeyMessage = "Parlo can't use that key. Try another one.";
    static constexpr const char* leftCommandMessage =
        "Left Command on its own would start Parlo every time you copy or paste. Pick another key.";
    static constexpr const char* leftControlMessage =
        "Left Control on its own would start Parlo every time you copy or paste. Pick another key.";
    static constexpr const char* leftSuperMessage =
        "Left Super on its own would open the desktop's overview every time you start Parlo. Pick another key.";
    static constexpr const char* shiftMessage =
        "Shift on its own would start Parlo every time you type a capital letter. Pick another key.";
    static constexpr const char* bareKeyMessage =
        "That key on its own would start Parlo every time you type it. Hold Control, Option or Command "
        "with it.";
    static constexpr const char* pcBareKeyMessage =
        "That key on its own would start Parlo every time you type it. Hold Ctrl, Alt or Super with it.";
    static constexpr const char* windowManagerMessage =
        "The window manager already uses that shortcut. Pick another one.";
};

}  // namespace parlo
