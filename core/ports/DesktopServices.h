#pragma once

#include "ports/FocusQuery.h"
#include "ports/KeyboardLayout.h"
#include "ports/KeystrokeSender.h"
#include "ports/MainQueue.h"
#include "ports/PasteboardOwnership.h"
#include "ports/TextInsertionPasteboard.h"

#include <memory>

namespace parlo {

// The desktop's services that the default parts of text insertion use. The composition root fills
// one with its backends and hands it to each inserter; tests fill theirs with fakes. Any member may
// be missing, and the operations that need it then behave as when the platform call fails.
struct DesktopServices {
    std::shared_ptr<TextInsertionPasteboard> generalPasteboard{};
    std::shared_ptr<KeyboardLayout> keyboardLayout{};
    std::shared_ptr<KeystrokeSender> keystrokeSender{};
    std::shared_ptr<FocusQuery> focusQuery{};
    std::shared_ptr<MainQueue> mainQueue{};
    // The primary selection, which Shift+Insert pastes in xterm and the rxvt family.
    std::shared_ptr<TextInsertionPasteboard> selectionPasteboard{};
    // Confirms the desktop serves a fresh pasteboard before the paste key; null: taken as serving.
    std::shared_ptr<PasteboardOwnership> pasteboardOwnership{};
};

}  // namespace parlo
