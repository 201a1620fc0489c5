#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "WaylandSession.h"
#include "ports/KeystrokeSender.h"

struct zwp_virtual_keyboard_v1;

namespace parlo {

// The paste keystroke through a virtual keyboard of our own (zwp_virtual_keyboard_v1) with its own
// US keymap, so the keys mean the same whatever layout the user types with. It is made once, at
// start: a compositor can drop the first keys of a keyboard that has only just appeared.
class WaylandKeystrokeSender : public KeystrokeSender {
public:
    // The shortcut the focused application pastes with; null: Control+V.
    using FocusShortcut = std::function<PasteShortcut()>;

    // Null when the compositor offers no virtual keyboard or the keymap cannot be built.
    static std::shared_ptr<WaylandKeystrokeSender> create(std::shared_ptr<WaylandSession> session,
                                                          FocusShortcut focusShortcut = {});
    ~WaylandKeystrokeSender() override;

    PasteShortcut pasteShortcutForFocus() override;
    // The keymap is ours, so `keyCode` (the user's layout's "v") is not needed.
    bool sendPasteShortcut(std::uint16_t keyCode, PasteShortcut shortcut) override;

private:
    explicit WaylandKeystrokeSender(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}
    bool uploadKeymap();

    std::shared_ptr<WaylandSession> session_;
    FocusShortcut focusShortcut_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;  // session thread
    std::uint32_t controlMask_ = 0;
    std::uint32_t shiftMask_ = 0;
};

}  // namespace parlo
