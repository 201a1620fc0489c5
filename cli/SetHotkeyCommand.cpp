/*
 * Implements `set-hotkey`. Caps Lock in any part of the key text is refused with the platform's
 * message before parsing. The text is then parsed, saved through saveConfigChange and confirmed in
 * its described form. After the save, the optional warning callback and the running copy's hotkey
 * route may each add a line; neither changes the exit status, which is 0 once saved.
 */
#include "SetHotkeyCommand.h"

#include "Console.h"
#include "SaveConfigChange.h"
#include "config/Config.h"
#include "identity/AppIdentity.h"
#include "keys/KeyCodes.h"
#include "identity/PlatformTerms.h"
#include "text/Diagnostics.h"
#include "text/UnicodeText.h"

namespace parlo::cli {

// Scans the one lower-cased copy for each '+'. For example, "Ctrl + CapsLock" gives the parts
// "ctrl " and " capslock", and the second trims to a match. Empty parts, as in "a++b", are
// skipped.
bool namesCapsLock(std::string_view key) {
    const std::string lowered = UnicodeText::lowercased(key);
    std::string_view rest = lowered;
    while (true) {
        const auto plus = rest.find('+');
        const std::string_view part = rest.substr(0, plus);
        if (!part.empty() && UnicodeText::trimmedBlanks(part) == "capslock") return true;
        // The last part has no '+' after it, so npos ends the scan only after that part has been
        // checked.
        if (plus == std::string_view::npos) return false;
        rest.remove_prefix(plus + 1);
    }
}

int cmdSetHotkey(const std::string& key,
                 const std::function<std::optional<std::string>(const HotkeyConfig&)>& warning,
                 const std::function<std::optional<std::string>()>& runningHotkeyRoute) {
    // Checked on the raw text before KeyCodes::parse, so the refusal holds whatever parse would
    // make of the name.
    if (namesCapsLock(key))
        return failWith({PlatformTerms::current().capsLockHotkeyError});
    const auto hotkey = KeyCodes::parse(key);
    if (!hotkey) return failWith({"Error: Unknown key '" + key + "'", "Run 'parlo --help' for examples"});

    // saveConfigChange has already printed the reason, so 1 is returned with no further message.
    if (!saveConfigChange([&](Config& config) { config.setHotkey(*hotkey); })) return 1;
    printLine("Hotkey set to: " + KeyCodes::describe(hotkey->keyCode, hotkey->modifiers));
    // The warning is printed only after the save, so it never stops the hotkey from being stored.
    if (const auto said = warning ? warning(*hotkey) : std::nullopt) Diagnostics::printErrorLine(*said);
    // The desktop keeps the key it gave its shortcut; Parlo's setting is only suggested to it when
    // the shortcut is first registered.
    const std::string shortcut = "the desktop's shortcut \"" + std::string(AppIdentity::pushToTalkShortcutName) + "\"";
    // The note appears only when the reported route contains the shortcut phrase built above. With
    // no callback or no answer, it is skipped.
    if (const auto route = runningHotkeyRoute ? runningHotkeyRoute() : std::nullopt;
        route && route->find(shortcut) != std::string::npos)
        printLine("Note: on this desktop the key that fires is " + shortcut +
                  ", which this does not change: change it in the desktop's shortcut settings, or with its button "
                  "in Parlo's Settings.");
    return 0;
}

}  // namespace parlo::cli
