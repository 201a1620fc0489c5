/*
 * Turns hotkeys into the spelled-out text shown in windows and menus. keyName looks a code up
 * first in a small per-platform table of friendly names, then in the KeyCodes vocabulary
 * (upper-cased), and last falls back to "Key N". display joins the modifiers' platform words and
 * that key name with " + ". The tables are built once on first use and only read after that.
 */
#include "keys/ShortcutFormatter.h"

#include "keys/KeyCodes.h"

#include <algorithm>
#include <map>
#include <vector>

namespace parlo {

namespace {

// Returns a reference to one of two function-local statics, so each table is built once and then
// shared by every call.
const std::map<std::uint16_t, std::string>& keyNames(TargetPlatform platform) {
    static const std::map<std::uint16_t, std::string> mac{
        {63, "Globe"},        {54, "Right Command"}, {55, "Left Command"}, {56, "Left Shift"},
        {60, "Right Shift"},  {58, "Left Option"},   {61, "Right Option"}, {59, "Left Control"},
        {62, "Right Control"}, {51, "Delete"},       {57, "Caps Lock"},    {49, "Space"},
        {36, "Return"},       {48, "Tab"},           {53, "Escape"},
    };
    // The words printed on PC keycaps.
    static const std::map<std::uint16_t, std::string> pc{
        {63, "Fn"},           {54, "Right Super"},   {55, "Left Super"},   {56, "Left Shift"},
        {60, "Right Shift"},  {58, "Left Alt"},      {61, "Right Alt"},    {59, "Left Ctrl"},
        {62, "Right Ctrl"},   {51, "Backspace"},     {57, "Caps Lock"},    {49, "Space"},
        {36, "Enter"},        {48, "Tab"},           {53, "Esc"},
        {KeyCodes::printScreen, "Print Screen"},
    };
    // Every platform other than macOS gets the PC words.
    return platform == TargetPlatform::macOS ? mac : pc;
}

// Maps one ModifierFlag bit to its word on the given platform; any other value yields nullptr.
const char* modifierDisplayName(std::uint64_t flag, TargetPlatform platform) {
    const bool mac = platform == TargetPlatform::macOS;
    switch (flag) {
        case ModifierFlag::control: return mac ? "Control" : "Ctrl";
        case ModifierFlag::option: return mac ? "Option" : "Alt";
        case ModifierFlag::shift: return "Shift";
        case ModifierFlag::command: return mac ? "Command" : "Super";
        case ModifierFlag::function: return mac ? "Globe" : "Fn";
        default: return nullptr;
    }
}

}  // namespace

std::string ShortcutFormatter::keyName(std::uint16_t keyCode, TargetPlatform platform) {
    const auto& names = keyNames(platform);
    // The friendly table wins over the vocabulary, so a code in both reads as written here, for
    // example 49 as "Space".
    if (auto it = names.find(keyCode); it != names.end()) return it->second;
    const auto& vocabulary = KeyCodes::codeToName(platform);
    if (auto it = vocabulary.find(keyCode); it != vocabulary.end()) {
        // The name is copied before upper-casing because the vocabulary map is shared and const;
        // only ASCII a to z change, and other characters stay as they are.
        std::string name = it->second;
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    }
    // A code in neither table, for example 200, reads "Key 200".
    return "Key " + std::to_string(keyCode);
}

std::string ShortcutFormatter::display(const HotkeyConfig& hotkey, TargetPlatform platform) {
    std::vector<std::string> parts;
    for (const auto& modifier : hotkey.modifiers) {
        auto flag = HotkeyConfig::flag(modifier);
        // Modifier names that HotkeyConfig::flag does not recognise are skipped instead of shown.
        if (!flag) continue;
        std::string name = modifierDisplayName(*flag, platform);
        // Aliases that map to the same word show once, at the position of the first, so a repeated
        // modifier never reads as "Ctrl + Ctrl".
        if (std::find(parts.begin(), parts.end(), name) == parts.end()) parts.push_back(std::move(name));
    }
    // The key always comes last, after the modifiers, and is present even when there are no
    // modifiers.
    parts.push_back(keyName(hotkey.keyCode, platform));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts: ["Ctrl", "Space"] gives "Ctrl + Space", and a
        // hotkey without modifiers gives only the key name.
        if (i) out += " + ";
        out += parts[i];
    }
    return out;
}

}  // namespace parlo
