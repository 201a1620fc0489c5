#pragma once

#include "platform/PasteShortcut.h"

#include <cstdint>

namespace parlo {

// Sends synthetic keystrokes to whatever application has keyboard focus.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // Presses and releases the platform's paste shortcut built on the given key (the command or
    // control modifier plus the key). Returns false when nothing could be sent.
    virtual bool sendPasteKeystroke(std::uint16_t keyCode) = 0;

    // The shortcut the focused application pastes with; senders that cannot tell say Control+V.
    virtual PasteShortcut pasteShortcutForFocus() { return PasteShortcut::controlV; }
    // Presses and releases `shortcut`; `keyCode` is the key that types "v" (Shift+Insert does not
    // use it). Senders that know only one shortcut send it.
    virtual bool sendPasteShortcut(std::uint16_t keyCode, PasteShortcut shortcut) {
        (void)shortcut;
        return sendPasteKeystroke(keyCode);
    }
};

}  // namespace parlo
