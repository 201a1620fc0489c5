#pragma once

#include <array>
#include <cstdint>
#include <optional>

typedef struct _XDisplay Display;

namespace parlo {

// Translates X key codes into the hotkey vocabulary's key codes and modifier-flag bits. The
// vocabulary names keys by what they type ("a", "rightalt"), so keys are found through their
// keysyms in the current layout rather than by fixed hardware numbers; the first group whose
// keysym the vocabulary knows wins, so a key of a non-Latin layout still finds its Latin name.
class X11KeyMap {
public:
    // Keys without a vocabulary name get a private code of their own, outside the vocabulary, so
    // they never match a hotkey yet stay distinct from each other.
    static constexpr std::uint16_t unnamedBase = 0x1000;

    struct Key {
        std::uint16_t keyCode = 0;
        std::uint64_t modifierFlag = 0;  // the flag this key holds down while pressed, if any
        bool reportsFlagsChanged = false;  // modifier keys and Caps Lock
    };

    // Reads the keyboard mapping of the display; call again when it changes.
    void load(Display* display);
    Key key(unsigned xKeyCode) const;
    // Whether some key of the loaded mapping reaches this vocabulary code.
    bool hasKey(std::uint16_t keyCode) const;

    // Vocabulary code of a keysym, when the vocabulary names that key.
    static std::optional<std::uint16_t> vocabularyCode(unsigned long keysym);
    // Flag held by a modifier keysym: Shift, Control, Alt as Option, Super as Command, Fn as Function.
    static std::uint64_t modifierFlag(unsigned long keysym);

private:
    std::array<Key, 256> keys_{};
};

}  // namespace parlo
