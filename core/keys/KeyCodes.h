#pragma once

#include "keys/HotkeyConfig.h"
#include "identity/TargetPlatform.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// The key-name vocabulary of hotkeys: names <-> virtual key codes. Codes follow the ANSI layout's
// virtual key numbering, so stored configurations stay portable between platforms.
class KeyCodes {
public:
    // Lower-case key name -> key code (91 names; aliases share a code). Built once on first use.
    static const std::map<std::string, std::uint16_t, std::less<>>& nameToCode();

    // Key code -> its one fixed name, in the words of the platform's keyboards ("rightoption" on a
    // Mac, "rightalt" on a PC). Built once on first use from nameToCode().
    static const std::map<std::uint16_t, std::string>& codeToName(TargetPlatform platform = buildPlatform);

    // "Ctrl + Space" -> {49, [ctrl]}. Absent when the text does not name a key with valid modifiers.
    static std::optional<HotkeyConfig> parse(std::string_view text);

    // {49, [control]} -> "control+space"; unnamed codes read "key(N)".
    static std::string describe(std::uint16_t keyCode, const std::vector<std::string>& modifiers,
                                TargetPlatform platform = buildPlatform);

    static constexpr std::uint16_t capsLock = 57;
    static constexpr std::uint16_t escape = 53;
    static constexpr std::uint16_t fn = 63;
    // Print Screen has no key on a Mac keyboard; this code is one the ANSI numbering leaves free.
    static constexpr std::uint16_t printScreen = 108;
};

}  // namespace parlo
