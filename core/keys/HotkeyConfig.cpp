/*
 * Converts between a hotkey's stored modifier names and event-flag bits. flag maps one name,
 * modifierFlags ORs a whole list, and withFlags turns bits back into one canonical name each.
 */
#include "keys/HotkeyConfig.h"

#include "text/UnicodeText.h"

#include <limits>
#include <utility>

namespace parlo {

std::optional<std::uint64_t> HotkeyConfig::flag(std::string_view name) {
    // Matching ignores case, so "Shift" and "SHIFT" both match. Aliases share a bit: "cmd",
    // "command" and "super" all give 0x100000.
    const std::string n = UnicodeText::lowercased(name);
    // Super is the PC keyboard's key in Command's place.
    if (n == "cmd" || n == "command" || n == "super") return ModifierFlag::command;
    if (n == "shift") return ModifierFlag::shift;
    if (n == "ctrl" || n == "control") return ModifierFlag::control;
    if (n == "opt" || n == "option" || n == "alt") return ModifierFlag::option;
    if (n == "fn" || n == "globe" || n == "function") return ModifierFlag::function;
    return std::nullopt;
}

std::uint64_t HotkeyConfig::modifierFlags() const {
    std::uint64_t mask = 0;
    for (const auto& modifier : modifiers) {
        auto bit = flag(modifier);
        // An unknown name gives all 64 bits rather than a partial mask: ["shift", "hyper"] yields
        // 0xFFFFFFFFFFFFFFFF, not 0x20000.
        if (!bit) return std::numeric_limits<std::uint64_t>::max();
        mask |= *bit;
    }
    return mask;
}

HotkeyConfig HotkeyConfig::withFlags(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    HotkeyConfig hotkey{keyCode, {}};
    // Names come out in this fixed order whatever the bits. For example, 0x100000 | 0x40000 gives
    // ["ctrl", "cmd"]. Bits outside these five are dropped, so the result may differ under == from
    // the config the flags came from.
    for (const auto& [flag, name] : {std::pair{ModifierFlag::control, "ctrl"}, {ModifierFlag::option, "option"},
                                     {ModifierFlag::shift, "shift"}, {ModifierFlag::command, "cmd"},
                                     {ModifierFlag::function, "fn"}})
        if (modifierFlags & flag) hotkey.modifiers.emplace_back(name);
    return hotkey;
}

}  // namespace parlo
