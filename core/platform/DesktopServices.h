#pragma once

#include "platform/FocusQuery.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokeSender.h"
#include "platform/MainQueue.h"
#include "platform/PasteboardOwnership.h"
#include "platform/PermissionServices.h"
#include "platform/TextInsertionPasteboard.h"

#include <memory>

namespace parlo {

// The desktop's services that the default parts of text insertion and the permission operations
// use. The application installs its backends once at start; tests install fakes. Any member may be
// missing, and the operations that need it then behave as when the platform call fails.
struct DesktopServices {
    std::shared_ptr<TextInsertionPasteboard> generalPasteboard{};
    std::shared_ptr<KeyboardLayout> keyboardLayout{};
    std::shared_ptr<KeystrokeSender> keystrokeSender{};
    std::shared_ptr<FocusQuery> focusQuery{};
    std::shared_ptr<PermissionServices> permissions{};
    std::shared_ptr<MainQueue> mainQueue{};
    // The primary selection, which Shift+Insert pastes in xterm and the rxvt family.
    std::shared_ptr<TextInsertionPasteboard> selectionPasteboard{};
    // Confirms the desktop serves a fresh pasteboard before the paste key; null: taken as serving.
    std::shared_ptr<PasteboardOwnership> pasteboardOwnership{};

    static void install(DesktopServices services);
    // A copy, so a caller keeps its services alive even if another set is installed meanwhile.
    static DesktopServices current();
};

}  // namespace parlo
