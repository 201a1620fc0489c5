#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace parlo::test {

// Gives an unmapped key code of the display a keysym for the life of the object, the way some
// laptops map their fn key, and unmaps it again afterwards. code() is 0 when no key code is free.
class BorrowedKey {
public:
    BorrowedKey(Display* display, KeySym keysym) : display_(display) {
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        for (int candidate = maxCode; candidate >= minCode && !code_; --candidate)
            if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(candidate), 0, 0) == NoSymbol) code_ = candidate;
        if (!code_) return;
        XChangeKeyboardMapping(display_, static_cast<int>(code_), 1, &keysym, 1);
        XSync(display_, False);
    }
    ~BorrowedKey() {
        if (!code_) return;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display_, static_cast<int>(code_), 1, &none, 1);
        XSync(display_, False);
    }
    BorrowedKey(const BorrowedKey&) = delete;
    BorrowedKey& operator=(const BorrowedKey&) = delete;

    unsigned code() const { return code_; }

private:
    Display* display_;
    unsigned code_ = 0;
};

}  // namespace parlo::test
