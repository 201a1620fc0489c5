#include "keys/HotkeyConfig.h"

#include "text/UnicodeText.h"

#include <limits>

namespace parlo {

std::optional<std::uint64_t> HotkeyConfig::flag(std::string_view name) {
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
        if (!bit) return std::numeric_limits<std::uint64_t>::max();
        mask |= *bit;
    }
    return mask;
}

}  // namespace parlo
