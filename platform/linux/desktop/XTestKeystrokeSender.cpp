#include "linux/desktop/XTestKeystrokeSender.h"

#include "linux/desktop/SyntheticKeyEvents.h"
#include "linux/desktop/TerminalEmulators.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {

XTestKeystrokeSender::XTestKeystrokeSender() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

XTestKeystrokeSender::~XTestKeystrokeSender() {
    if (display_) XCloseDisplay(display_);
}

std::vector<unsigned char> XTestKeystrokeSender::heldModifierKeys(Display* display) {
    std::vector<unsigned char> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
        bool seen = false;
        for (unsigned char already : held) seen = seen || already == code;
        if (!seen) held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
}

bool XTestKeystrokeSender::sendPasteKeystroke(std::uint16_t keyCode) {
    if (!hasXTest_ || keyCode < 8 || keyCode > 255) return false;
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (control == 0) return false;
    const bool terminal = shift != 0 && TerminalEmulators::focusIsTerminal(display_);

    // Held modifiers are released and not pressed again afterwards: a synthetic press that the
    // user's own release no longer matches would leave the modifier stuck.
    // The key monitor of this process sees these too; it is told they are ours.
    const auto fake = [this](unsigned code, bool press) {
        SyntheticKeyEvents::expect(code, press);
        XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    };
    for (unsigned char code : heldModifierKeys(display_)) fake(code, false);
    fake(control, true);
    if (terminal) fake(shift, true);
    fake(keyCode, true);
    fake(keyCode, false);
    if (terminal) fake(shift, false);
    fake(control, false);
    XSync(display_, False);
    return true;
}

}  // namespace parlo
