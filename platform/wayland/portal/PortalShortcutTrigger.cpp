/*
 * Turns a hotkey's key code and modifier flags into a portal preferred-trigger string. The
 * modifier words are appended in the fixed order CTRL, ALT, SHIFT, LOGO, each followed by '+'. The
 * key's keysym name comes last. keysym() looks first in a table of override names and then in the
 * Linux desktop key vocabulary, adjusting the case where needed.
 */
#include "PortalShortcutTrigger.h"

#include <cstdint>
#include <map>

#include "keys/KeyCodes.h"
#include "controller/HotkeyManager.h"

namespace parlo {

namespace {

// Keysym names of the keys whose vocabulary name is not one already.
const std::map<std::uint16_t, std::string>& keysymNames() {
    // Keys are key codes of the same vocabulary; an entry here wins over the vocabulary's name for
    // that code.
    static const std::map<std::uint16_t, std::string> names{
        {24, "equal"},
        {27, "minus"},
        {30, "bracketright"},
        {33, "bracketleft"},
        {39, "apostrophe"},
        {41, "semicolon"},
        {42, "backslash"},
        {43, "comma"},
        {44, "slash"},
        {47, "period"},
        {50, "grave"},
        {36, "Return"},
        {48, "Tab"},
        {49, "space"},
        {51, "BackSpace"},
        {53, "Escape"},
        {KeyCodes::capsLock, "Caps_Lock"},
        {KeyCodes::printScreen, "Print"},
    };
    return names;
}

// A one-character vocabulary name is returned unchanged. A name starting with 'f' gets a capital,
// so "f9" becomes "F9". Any other name gives none.
std::optional<std::string> keysym(std::uint16_t keyCode) {
    if (const auto found = keysymNames().find(keyCode); found != keysymNames().end()) return found->second;
    const auto& vocabulary = KeyCodes::codeToName(TargetPlatform::linuxDesktop);
    const auto name = vocabulary.find(keyCode);
    if (name == vocabulary.end()) return std::nullopt;
    // Letters and digits are their own keysyms; F1…F15 are written in capitals.
    if (name->second.size() == 1) return name->second;
    if (name->second[0] == 'f') return "F" + name->second.substr(1);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> PortalShortcutTrigger::preferred(const HotkeyConfig& hotkey) {
    return preferred(hotkey.keyCode, hotkey.modifierFlags());
}

std::optional<std::string> PortalShortcutTrigger::preferred(std::uint16_t keyCode, std::uint64_t flags) {
    // A modifier pressed alone cannot be a trigger.
    if (HotkeyManager::isModifierOnlyKey(keyCode)) return std::nullopt;
    constexpr std::pair<std::uint64_t, const char*> words[] = {{ModifierFlag::control, "CTRL"},
                                                               {ModifierFlag::option, "ALT"},
                                                               {ModifierFlag::shift, "SHIFT"},
                                                               {ModifierFlag::command, "LOGO"}};
    // `known` gathers all four flags. After the loop, any set bit outside it is a modifier with no
    // word. Example: control|shift with key "p" gives "CTRL+SHIFT+p".
    std::uint64_t known = 0;
    std::string trigger;
    for (const auto& [flag, word] : words) {
        known |= flag;
        if (flags & flag) trigger += std::string(word) + "+";
    }
    // fn, or an unknown modifier name (all bits set), has no word in the syntax.
    if (flags & ~known) return std::nullopt;
    const auto key = keysym(keyCode);
    if (!key) return std::nullopt;
    return trigger + *key;
}

}  // namespace parlo
