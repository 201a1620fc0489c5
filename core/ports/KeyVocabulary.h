#pragma once

#include <cstdint>

namespace parlo {

// The platform's names of keys turned into the hotkey vocabulary's codes, for a view that records
// a shortcut from the toolkit's key events. The same translation the key monitor makes, so a
// recorded shortcut is one the monitor will recognise. Immutable; safe from any thread.
class KeyVocabulary {
public:
    struct Key {
        // A code of the vocabulary, or a private one outside it for a key the vocabulary does not
        // name: it never matches a hotkey yet stays distinct from other keys.
        std::uint16_t keyCode = 0;
        bool isModifier = false;  // Shift, Control, Alt, Super or fn
    };

    virtual ~KeyVocabulary() = default;

    // `nativeKey` is the platform's symbol for the key as the toolkit reports it, `scanCode` the
    // hardware code of the key that was pressed.
    virtual Key key(std::uint32_t nativeKey, std::uint32_t scanCode) const = 0;
};

}  // namespace parlo
