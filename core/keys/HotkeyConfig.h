#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// A hotkey as stored: platform virtual key code plus modifier names exactly as the user wrote them.
struct HotkeyConfig {
    std::uint16_t keyCode = 63;
    std::vector<std::string> modifiers;

    // Event-flag bit of a modifier name (compared lower-cased); absent when it is not a modifier name.
    static std::optional<std::uint64_t> flag(std::string_view name);

    // OR of the flags of all modifiers; all bits set when any name is unknown, so the hotkey never fires.
    std::uint64_t modifierFlags() const;
    // The hotkey with these flags' modifiers under their usual names.
    static HotkeyConfig withFlags(std::uint16_t keyCode, std::uint64_t modifierFlags);

    friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;
};

namespace ModifierFlag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
}  // namespace ModifierFlag

}  // namespace parlo
