#include "SetHotkeyCommand.h"

#include "Console.h"
#include "SaveConfigChange.h"
#include "config/Config.h"
#include "keys/KeyCodes.h"
#include "identity/PlatformTerms.h"
#include "text/Diagnostics.h"
#include "text/UnicodeText.h"

namespace parlo::cli {

bool namesCapsLock(std::string_view key) {
    const std::string lowered = UnicodeText::lowercased(key);
    std::string_view rest = lowered;
    while (true) {
        const auto plus = rest.find('+');
        const std::string_view part = rest.substr(0, plus);
        if (!part.empty() && UnicodeText::trimmedBlanks(part) == "capslock") return true;
        if (plus == std::string_view::npos) return false;
        rest.remove_prefix(plus + 1);
    }
}

int cmdSetHotkey(const std::string& key,
                 const std::function<std::optional<std::string>(const HotkeyConfig&)>& warning) {
    if (namesCapsLock(key))
        return failWith({PlatformTerms::current().capsLockHotkeyError});
    const auto hotkey = KeyCodes::parse(key);
    if (!hotkey) return failWith({"Error: Unknown key '" + key + "'", "Run 'parlo --help' for examples"});

    if (!saveConfigChange([&](Config& config) { config.setHotkey(*hotkey); })) return 1;
    printLine("Hotkey set to: " + KeyCodes::describe(hotkey->keyCode, hotkey->modifiers));
    if (const auto said = warning ? warning(*hotkey) : std::nullopt) Diagnostics::printErrorLine(*said);
    return 0;
}

}  // namespace parlo::cli
