#pragma once

#include "x11/X11Connection.h"
#include "ports/KeystrokeSender.h"

#include <memory>

#include <vector>

typedef struct _XDisplay Display;

namespace parlo {

// Sends the paste shortcut through XTEST: Control+key, Control+Shift+key or Shift+Insert, as the
// focused window's class asks (TerminalEmulators). Modifier keys still held are released first, so
// a held Alt cannot turn the shortcut into another one. Main thread.
class XTestKeystrokeSender : public KeystrokeSender {
public:
    explicit XTestKeystrokeSender(std::shared_ptr<X11Connection> connection = std::make_shared<X11Connection>());
    ~XTestKeystrokeSender() override;
    XTestKeystrokeSender(const XTestKeystrokeSender&) = delete;
    XTestKeystrokeSender& operator=(const XTestKeystrokeSender&) = delete;

    // The shortcut for the focused window.
    PasteShortcut pasteShortcutForFocus() override;
    bool sendPasteShortcut(std::uint16_t keyCode, PasteShortcut shortcut) override;

    // The modifier keys the server currently sees held down.
    static std::vector<unsigned char> heldModifierKeys(Display* display);

private:
    std::shared_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    bool hasXTest_ = false;
};

}  // namespace parlo
