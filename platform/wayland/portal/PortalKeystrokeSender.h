#pragma once

#include "ports/KeystrokeSender.h"

#include <functional>
#include <memory>

namespace parlo {

class PortalRemoteDesktop;

// The paste shortcut pressed through the RemoteDesktop portal's keyboard, as keysyms, so the
// desktop finds the keys in whatever layout the user types with. Main thread.
class PortalKeystrokeSender : public KeystrokeSender {
public:
    using FocusShortcut = std::function<PasteShortcut()>;

    explicit PortalKeystrokeSender(std::shared_ptr<PortalRemoteDesktop> session, FocusShortcut focusShortcut = {})
        : session_(std::move(session)), focusShortcut_(std::move(focusShortcut)) {}

    PasteShortcut pasteShortcutForFocus() override;
    // False, with a new session asked for, when the session is not ready (closed, refused, or not
    // yet answered): the text then stays on the clipboard.
    bool sendPasteShortcut(std::uint16_t keyCode, PasteShortcut shortcut) override;

private:
    std::shared_ptr<PortalRemoteDesktop> session_;
    FocusShortcut focusShortcut_;
};

}  // namespace parlo
