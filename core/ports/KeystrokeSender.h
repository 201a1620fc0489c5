#pragma once

#include "ports/PasteShortcut.h"

#include <cstdint>

namespace parlo {

// Sends synthetic keystrokes to whatever application has keyboard focus.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // The shortcut the focused application pastes with; senders that cannot tell say Control+V.
    virtual PasteShortcut pasteShortcutForFocus() { return PasteShortcut::controlV; }
    // Presses and releases `shortcut`; `keyCode` is the key that types "v" (Shift+Insert does not
    // use it). Returns false when nothing could be sent.
    virtual bool sendPasteShortcut(std::uint16_t keyCode, PasteShortcut shortcut) = 0;
};

}  // namespace parlo
