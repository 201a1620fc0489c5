/*
 * Picks the binding lines, config file and reload command for sway, Hyprland or an unknown
 * compositor, then words the set-up sentence from whether file and reload are empty.
 */
#include "windows/CompositorBinding.h"

#include "identity/CurrentDesktop.h"

namespace parlo {

CompositorBinding CompositorBinding::of(const char* currentDesktop, const char* swaySocket) {
    // A non-empty SWAYSOCK alone chooses sway, whatever XDG_CURRENT_DESKTOP names.
    if ((swaySocket && *swaySocket) || CurrentDesktop::names(currentDesktop, "sway"))
        return {"bindsym --no-repeat F5 exec parlo ptt press\nbindsym --release F5 exec parlo ptt release",
                "~/.config/sway/config", "swaymsg reload"};
    // Hyprland reads its file again whenever it changes.
    if (CurrentDesktop::names(currentDesktop, "Hyprland"))
        return {"bind = , F5, exec, parlo ptt press\nbindr = , F5, exec, parlo ptt release",
                "~/.config/hypr/hyprland.conf", ""};
    // An unknown compositor gets only the two commands, with no file or reload, so instruction()
    // asks the user to bind them.
    return {"parlo ptt press\nparlo ptt release", "", ""};
}

std::string CompositorBinding::instruction() const {
    if (file.empty())
        return "Your compositor runs Parlo's shortcut. In its configuration, bind a key to run the first command "
               "when the key goes down and the second when it comes up:";
    std::string text = "Your compositor runs Parlo's shortcut. Add these lines to " + file;
    text += reload.empty() ? ":" : ", then run " + reload + ":";
    return text;
}

}  // namespace parlo
