#include "SetHotkeyCommand.h"

#include "Console.h"
#include "SaveConfigChange.h"
#include "config/Config.h"
#include "config/KeyCodes.h"
#include "config/PlatformTerms.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parlo::cli {

namespace {

bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string_view trimBlanks(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isBlank(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

bool namesCapsLock(std::string_view key) {
    const std::string lowered = KeyCodes::lowercased(key);
    std::string_view rest = lowered;
    while (true) {
        const auto plus = rest.find('+');
        const std::string_view part = rest.substr(0, plus);
        if (!part.empty() && trimBlanks(part) == "capslock") return true;
        if (plus == std::string_view::npos) return false;
        rest.remove_prefix(plus + 1);
    }
}

int cmdSetHotkey(const std::string& key) {
    if (namesCapsLock(key))
        return failWith({PlatformTerms::current().capsLockHotkeyError});
    const auto hotkey = KeyCodes::parse(key);
    if (!hotkey) return failWith({"Error: Unknown key '" + key + "'", "Run 'parlo --help' for examples"});

    if (!saveConfigChange([&](Config& config) { config.setHotkey(*hotkey); })) return 1;
    printLine("Hotkey set to: " + KeyCodes::describe(hotkey->keyCode, hotkey->modifiers));
    return 0;
}

}  // namespace parlo::cli
