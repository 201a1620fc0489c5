/*
 * Turns key codes and hotkeys into the readable text shown in windows and menus. keyName first
 * tries a table of friendly names, then the command-line name from KeyCodes in upper case, and
 * finally "Key" with the number. display joins the hotkey's modifier names and then its key name
 * with " + ".
 */
#include "config/ShortcutFormatter.h"

#include "config/KeyCodes.h"

#include <algorithm>
#include <map>
#include <vector>

namespace parlo {

namespace {

const std::map<std::uint16_t, std::string>& keyNames() {
    static const std::map<std::uint16_t, std::string> names{
        {63, "Globe"},        {54, "Right Command"}, {55, "Left Command"}, {56, "Left Shift"},
        {60, "Right Shift"},  {58, "Left Option"},   {61, "Right Option"}, {59, "Left Control"},
        {62, "Right Control"}, {51, "Delete"},       {57, "Caps Lock"},    {49, "Space"},
        {36, "Return"},       {48, "Tab"},           {53, "Escape"},
    };
    return names;
}

const char* modifierDisplayName(std::uint64_t flag) {
    switch (flag) {
        case ModifierFlag::control: return "Control";
        case ModifierFlag::option: return "Option";
        case ModifierFlag::shift: return "Shift";
        case ModifierFlag::command: return "Command";
        case ModifierFlag::function: return "Globe";
        default: return nullptr;
    }
}

}  // namespace

std::string ShortcutFormatter::keyName(std::uint16_t keyCode) {
    if (auto it = keyNames().find(keyCode); it != keyNames().end()) return it->second;
    if (auto it = KeyCodes::codeToName().find(keyCode); it != KeyCodes::codeToName().end()) {
        std::string name = it->second;
        // Only ASCII a to z are raised; every other byte passes unchanged.
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    }
    // Example: a code found in neither table, say 200, reads "Key 200".
    return "Key " + std::to_string(keyCode);
}

std::string ShortcutFormatter::display(const HotkeyConfig& hotkey) {
    std::vector<std::string> parts;
    // Modifiers whose flag is unknown are dropped. Two modifiers that map to the same display word
    // appear once, in first-seen order, so a list that repeats one still reads as a single word.
    for (const auto& modifier : hotkey.modifiers) {
        auto flag = HotkeyConfig::flag(modifier);
        if (!flag) continue;
        std::string name = modifierDisplayName(*flag);
        if (std::find(parts.begin(), parts.end(), name) == parts.end()) parts.push_back(std::move(name));
    }
    parts.push_back(keyName(hotkey.keyCode));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " + ";
        out += parts[i];
    }
    return out;
}

}  // namespace parlo
