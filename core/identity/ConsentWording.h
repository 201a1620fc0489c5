#pragma once

#include <string>

namespace parlo {

// What the welcome says before the desktop is asked whether Parlo may press the paste keys, in the
// words of the desktop at hand: GNOME shows a dialog with a switch, Plasma allows without one.
struct ConsentWording {
    // `currentDesktop`: XDG_CURRENT_DESKTOP, colon-separated names; null: not known.
    static std::string explanation(const char* currentDesktop);
};

}  // namespace parlo
