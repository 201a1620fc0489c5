/*
 * Turns `parlo ptt <action>` into a bus call to the running copy. The help words print the usage.
 * The three action words map to the call's method name. The call's outcome becomes the exit
 * status: 0 when the running copy took the key, and the failWith status otherwise.
 */
#include "PttCommand.h"

#include "Console.h"
#include "linux/bus/PushToTalkCall.h"

#include <map>

namespace parlo::cli {

std::string pttHelpText() {
    return "USAGE:\n"
           "    parlo ptt press      The hotkey goes down\n"
           "    parlo ptt release    The hotkey comes up\n"
           "    parlo ptt toggle     Starts a dictation, or ends the one running\n"
           "\n"
           "Tells the running Parlo that its hotkey went down or up, for desktops where Parlo cannot\n"
           "see the keyboard (Wayland). Bind the commands to a key in the compositor:\n"
           "\n"
           "    sway:      bindsym --no-repeat F5 exec parlo ptt press\n"
           "               bindsym --release F5 exec parlo ptt release\n"
           "    Hyprland:  bind = , F5, exec, parlo ptt press\n"
           "               bindr = , F5, exec, parlo ptt release\n"
           "    GNOME:     a custom shortcut running `parlo ptt toggle`\n"
           "               (shortcuts there fire on press only)\n"
           "\n"
           "Press and release follow the hold and toggle modes as the hotkey does; toggle starts and\n"
           "ends a dictation in either mode. Exits with 1 when Parlo is not running.";
}

int cmdPtt(const std::optional<std::string>& action) {
    // Maps lower-case command words to the capitalised method names sent on the bus. The lookup is
    // exact, so "PRESS" or any other word is a usage error.
    static const std::map<std::string, std::string> methods = {
        {"press", "Press"}, {"release", "Release"}, {"toggle", "Toggle"}};
    // Help is checked before the lookup, so `parlo ptt help` prints the usage and exits 0 instead
    // of failing as an unknown action.
    if (action && (*action == "--help" || *action == "-h" || *action == "help")) {
        printLine(pttHelpText());
        return 0;
    }
    // A missing action takes the same path as an unknown one: end() leads to the usage error.
    const auto method = action ? methods.find(*action) : methods.end();
    if (method == methods.end()) return failWith({"Usage: parlo ptt press|release|toggle (parlo ptt --help)"});

    // The map is static, so the c_str() of its value stays valid for the whole call.
    const auto request = PushToTalkCall::send(method->second.c_str());
    switch (request.outcome) {
    case PushToTalkCall::Outcome::done: return 0;
    case PushToTalkCall::Outcome::notRunning: return failWith({"Error: Parlo is not running."});
    // A failed outcome leaves the switch and reaches the message that carries the call's own error
    // text; any outcome outside these three lands there too.
    case PushToTalkCall::Outcome::failed: break;
    }
    return failWith({"Error: Parlo did not take the key: " + request.error});
}

}  // namespace parlo::cli
