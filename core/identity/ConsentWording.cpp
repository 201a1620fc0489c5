/*
 * Builds the welcome's consent text from one opening and one closing sentence placed around a
 * middle sentence chosen from the XDG_CURRENT_DESKTOP list.
 */
#include "identity/ConsentWording.h"

#include "identity/AppIdentity.h"
#include "identity/CurrentDesktop.h"

namespace parlo {

std::string ConsentWording::explanation(const char* currentDesktop) {
    const std::string app(AppIdentity::name);
    const std::string why = "Your desktop lets an application press keys in other windows only through its remote "
                            "desktop service, and " + app + " pastes what you say by pressing Ctrl+V for you. ";
    const std::string only = app + " presses only the paste keys, only after you dictate.";
    // GNOME is tested before KDE, so "GNOME:KDE" gets the GNOME dialog wording. A null list or any
    // other desktop gets the generic middle sentence.
    if (CurrentDesktop::names(currentDesktop, "GNOME"))
        return why + "So GNOME asks whether " + app + " may control your keyboard: in its \"Remote desktop\" "
                     "dialog, turn on \"Allow remote interaction\", then choose Share. " + only;
    if (CurrentDesktop::names(currentDesktop, "KDE"))
        return why + "Plasma allows it without a dialog once " + app + " asks. " + only;
    return why + "Your desktop may ask whether " + app + " may control your keyboard: allow it. " + only;
}

}  // namespace parlo
