/*
 * Presses the paste shortcut as keysyms through the portal session: modifiers down, key down and
 * up, modifiers up in reverse order. If the session is not ready, it reports failure and, unless
 * consent was declined, starts a new session.
 */
#include "PortalKeystrokeSender.h"

#include "PortalRemoteDesktop.h"

#include <vector>

namespace parlo {

namespace {

// X keysyms.
constexpr int controlL = 0xffe3, shiftL = 0xffe1, insert = 0xff63, letterV = 0x76;

}  // namespace

PasteShortcut PortalKeystrokeSender::pasteShortcutForFocus() {
    // Without a focus callback, Ctrl+V is assumed.
    return focusShortcut_ ? focusShortcut_() : PasteShortcut::controlV;
}

bool PortalKeystrokeSender::sendPasteShortcut(std::uint16_t, PasteShortcut shortcut) {
    if (session_->state() != PortalRemoteDesktop::State::ready) {
        // A declined consent is asked for again only when the user says so.
        if (session_->state() != PortalRemoteDesktop::State::declined) session_->start();
        return false;
    }
    // Ctrl+V by default; Ctrl+Shift+V adds Shift, and Shift+Insert replaces both the modifiers and
    // the key.
    std::vector<int> modifiers{controlL};
    int key = letterV;
    if (shortcut == PasteShortcut::controlShiftV) modifiers.push_back(shiftL);
    if (shortcut == PasteShortcut::shiftInsert) {
        modifiers = {shiftL};
        key = insert;
    }
    bool sent = true;
    // Every key is still sent after a refusal, so no press is left without its release; `sent`
    // only records whether all were accepted.
    for (int modifier : modifiers) sent = session_->notifyKeysym(modifier, true) && sent;
    sent = session_->notifyKeysym(key, true) && sent;
    sent = session_->notifyKeysym(key, false) && sent;
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        sent = session_->notifyKeysym(*modifier, false) && sent;
    return sent;
}

}  // namespace parlo
