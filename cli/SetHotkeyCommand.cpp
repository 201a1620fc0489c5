#include "SetHotkeyCommand.h"

#include "Console.h"
#include "config/Config.h"
#include "config/KeyCodes.h"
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

void cmdSetHotkey(const std::string& key) {
    if (namesCapsLock(key))
        failWith({"Error: Caps Lock cannot be used as a hotkey because macOS toggles it instead of sending a key "
                  "release. Choose another key."});
    const auto hotkey = KeyCodes::parse(key);
    if (!hotkey) failWith({"Error: Unknown key '" + key + "'", "Run 'parlo --help' for examples"});

    Config config = Config::load();
    config.setHotkey(*hotkey);
    try {
        config.save();
    } catch (const std::exception& error) {
        failWith({std::string("Error saving config: ") + error.what()});
    }
    printLine("Hotkey set to: " + KeyCodes::describe(hotkey->keyCode, hotkey->modifiers));
}

}  // namespace parlo::cli
