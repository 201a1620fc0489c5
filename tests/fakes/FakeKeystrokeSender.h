#pragma once

#include "ports/KeystrokeSender.h"

#include <utility>
#include <vector>

namespace parlo::test {

// Records the paste keystrokes it is asked to send; the focused application pastes with `shortcut`.
// With `refuses` it sends nothing, as a desktop that withholds its consent.
class FakeKeystrokeSender : public KeystrokeSender {
public:
    PasteShortcut pasteShortcutForFocus() override { return shortcut; }
    bool sendPasteShortcut(std::uint16_t keyCode, PasteShortcut sentShortcut) override {
        if (refuses) return false;
        sent.push_back(keyCode);
        shortcuts.push_back(sentShortcut);
        return true;
    }
    PasteShortcut shortcut = PasteShortcut::controlV;
    bool refuses = false;
    std::vector<std::uint16_t> sent;
    std::vector<PasteShortcut> shortcuts;
};

}  // namespace parlo::test
