/*
 * Synthesises a paste shortcut through the XTEST extension on a shared X connection. The
 * constructor records whether the server offers XTEST. sendPasteShortcut picks the modifiers and
 * key from the PasteShortcut and checks their keycodes. It then releases the modifier keys the
 * server reports as held (found by heldModifierKeys), presses the modifiers and then the key, and
 * releases them in reverse order. Each fake event is first announced to SyntheticKeyEvents.
 * pasteShortcutForFocus defers to TerminalEmulators and falls back to Control+V without a display.
 */
#include "x11/XTestKeystrokeSender.h"

#include "x11/SyntheticKeyEvents.h"
#include "x11/TerminalEmulators.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {

XTestKeystrokeSender::XTestKeystrokeSender(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)), display_(connection_->display()) {
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

XTestKeystrokeSender::~XTestKeystrokeSender() = default;

std::vector<unsigned char> XTestKeystrokeSender::heldModifierKeys(Display* display) {
    std::vector<unsigned char> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return held;
    // The modifier map holds 8 modifiers times max_keypermod keycodes each, with unused slots set
    // to 0.
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        // keys is a 256-bit map of pressed keys: keycode 37 is bit 5 (37 % 8) of byte 4 (37 / 8).
        if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
        bool seen = false;
        // One key can sit under several modifiers, so each code is kept once and released once.
        for (unsigned char already : held) seen = seen || already == code;
        if (!seen) held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
}

PasteShortcut XTestKeystrokeSender::pasteShortcutForFocus() {
    return display_ ? TerminalEmulators::pasteShortcutForFocus(display_) : PasteShortcut::controlV;
}

bool XTestKeystrokeSender::sendPasteShortcut(std::uint16_t keyCode, PasteShortcut shortcut) {
    if (!hasXTest_) return false;
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    std::vector<unsigned> modifiers;
    unsigned key = keyCode;
    switch (shortcut) {
    case PasteShortcut::controlV:
        modifiers = {control};
        break;
    case PasteShortcut::controlShiftV:
        modifiers = {control, shift};
        break;
    case PasteShortcut::shiftInsert:
        modifiers = {shift};
        key = XKeysymToKeycode(display_, XK_Insert);
        break;
    }
    // X keycodes lie in 8..255. A 0 from XKeysymToKeycode, for example when no key maps to Insert,
    // also stops here before any event is sent.
    if (key < 8 || key > 255) return false;
    for (unsigned code : modifiers)
        if (code == 0) return false;

    // Held modifiers are released and not pressed again afterwards: a synthetic press that the
    // user's own release no longer matches would leave the modifier stuck.
    // The key monitor of this process sees these too; it is told they are ours.
    const auto fake = [this](unsigned code, bool press) {
        SyntheticKeyEvents::expect(code, press);
        XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    };
    for (unsigned char code : heldModifierKeys(display_)) fake(code, false);
    for (unsigned code : modifiers) fake(code, true);
    fake(key, true);
    fake(key, false);
    for (auto code = modifiers.rbegin(); code != modifiers.rend(); ++code) fake(*code, false);
    // Waits until the server has processed every fake event, so the paste is delivered before the
    // caller goes on.
    XSync(display_, False);
    return true;
}

}  // namespace parlo
