#include "x11/X11KeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "keys/HotkeyConfig.h"
#include "keys/KeyCodes.h"

namespace parlo {

namespace {
// XF86XK_Fn: its header spells it through a helper macro that it undefines again.
constexpr unsigned long kFnKeysym = 0x10081000 + 0x1D0;
}  // namespace

std::optional<std::uint16_t> X11KeyMap::vocabularyCode(unsigned long keysym) {
    // Letters, digits and punctuation type their own vocabulary name.
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    if (keysym < 0x80) {
        const char name[2] = {static_cast<char>(keysym), '\0'};
        const auto& table = KeyCodes::nameToCode();
        if (auto found = table.find(std::string_view(name)); keysym > 0x20 && found != table.end())
            return found->second;
    }
    if (keysym >= XK_F1 && keysym <= XK_F15) {
        static constexpr std::uint16_t functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100,
                                                         101, 109, 103, 111, 105, 107, 113};
        return functionKeys[keysym - XK_F1];
    }
    switch (keysym) {
    case XK_space: return 49;
    case XK_Return: return 36;
    case XK_Tab: return 48;
    case XK_BackSpace: return 51;  // the key the vocabulary calls "delete"
    case XK_Escape: return KeyCodes::escape;
    case XK_Caps_Lock: return KeyCodes::capsLock;
    case XK_Super_R: return 54;
    case XK_Super_L: return 55;
    case XK_Shift_L: return 56;
    case XK_Alt_L:
    case XK_Meta_L: return 58;
    case XK_Control_L: return 59;
    case XK_Shift_R: return 60;
    // Layouts that type third-level symbols make the right Alt key ISO_Level3_Shift; it is still
    // the key users call right Alt.
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return 61;
    case XK_Control_R: return 62;
    case kFnKeysym: return KeyCodes::fn;
    case XK_Print: return KeyCodes::printScreen;
    default: return std::nullopt;
    }
}

std::uint64_t X11KeyMap::modifierFlag(unsigned long keysym) {
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R: return ModifierFlag::shift;
    case XK_Control_L:
    case XK_Control_R: return ModifierFlag::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return ModifierFlag::option;
    case XK_Super_L:
    case XK_Super_R: return ModifierFlag::command;
    case kFnKeysym: return ModifierFlag::function;
    default: return 0;
    }
}

void X11KeyMap::load(Display* display) {
    XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
    for (unsigned code = 0; code < keys_.size(); ++code) {
        Key key{static_cast<std::uint16_t>(unnamedBase + code), 0, false};
        if (xkb && code >= xkb->min_key_code && code <= xkb->max_key_code) {
            const int groups = XkbKeyNumGroups(xkb, code);
            for (int group = 0; group < groups; ++group) {
                const KeySym keysym = XkbKeySymEntry(xkb, code, 0, group);
                if (auto vocabulary = vocabularyCode(keysym)) {
                    key.keyCode = *vocabulary;
                    key.modifierFlag = modifierFlag(keysym);
                    key.reportsFlagsChanged = key.modifierFlag != 0 || keysym == XK_Caps_Lock;
                    break;
                }
            }
        }
        keys_[code] = key;
    }
    if (xkb) XkbFreeKeyboard(xkb, 0, True);
}

bool X11KeyMap::hasKey(std::uint16_t keyCode) const {
    for (const Key& key : keys_)
        if (key.keyCode == keyCode) return true;
    return false;
}

X11KeyMap::Key X11KeyMap::key(unsigned xKeyCode) const {
    if (xKeyCode < keys_.size()) return keys_[xKeyCode];
    return {static_cast<std::uint16_t>(unnamedBase + xKeyCode), 0, false};
}

}  // namespace parlo
