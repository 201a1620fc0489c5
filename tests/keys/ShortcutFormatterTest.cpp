/*
 * Checks how ShortcutFormatter names single keys and whole hotkeys for the user, in macOS and PC
 * words. keyName gives one key's label, with Key N for codes it does not know. display joins the
 * modifiers, then the key, with a plus sign between them.
 */
#include "keys/ShortcutFormatter.h"

#include "keys/KeyCodes.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

constexpr auto mac = TargetPlatform::macOS;
constexpr auto pc = TargetPlatform::linuxDesktop;

TEST(ShortcutFormatterTest, KeyNames) {
    struct Case {
        std::uint16_t code;
        const char* mac;
        const char* pc;
    };
    // Print Screen shows as PRINT on a Mac and is spelled out in full on a PC.
    const Case cases[] = {
        {0, "A", "A"},
        {49, "Space", "Space"},
        {57, "Caps Lock", "Caps Lock"},
        {200, "Key 200", "Key 200"},
        {96, "F5", "F5"},
        {41, ";", ";"},
        {29, "0", "0"},
        {63, "Globe", "Fn"},
        {54, "Right Command", "Right Super"},
        {55, "Left Command", "Left Super"},
        {58, "Left Option", "Left Alt"},
        {61, "Right Option", "Right Alt"},
        {59, "Left Control", "Left Ctrl"},
        {62, "Right Control", "Right Ctrl"},
        {56, "Left Shift", "Left Shift"},
        {51, "Delete", "Backspace"},
        {36, "Return", "Enter"},
        {53, "Escape", "Esc"},
        {KeyCodes::printScreen, "PRINT", "Print Screen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutFormatter::keyName(c.code, mac), c.mac) << c.code;
        EXPECT_EQ(ShortcutFormatter::keyName(c.code, pc), c.pc) << c.code;
    }
}

TEST(ShortcutFormatterTest, Display) {
    struct Case {
        HotkeyConfig hotkey;
        const char* mac;
        const char* pc;
    };
    // display lists each modifier once, in the order first given, with case and aliases folded
    // together (ctrl and control, Opt and alt, fn and function). It drops unknown modifiers such
    // as hyper and puts cmd and super under the same label on each platform.
    const Case cases[] = {
        {{63, {}}, "Globe", "Fn"},
        {{49, {"ctrl"}}, "Control + Space", "Ctrl + Space"},
        {{0, {"cmd", "shift"}}, "Command + Shift + A", "Super + Shift + A"},
        {{0, {"super", "shift"}}, "Command + Shift + A", "Super + Shift + A"},
        {{61, {}}, "Right Option", "Right Alt"},
        {{55, {}}, "Left Command", "Left Super"},
        {{49, {"ctrl", "control", "shift"}}, "Control + Shift + Space", "Ctrl + Shift + Space"},
        {{49, {"shift", "ctrl"}}, "Shift + Control + Space", "Shift + Ctrl + Space"},
        {{0, {"Opt", "alt", "fn", "function"}}, "Option + Globe + A", "Alt + Fn + A"},
        {{0, {"hyper", "cmd"}}, "Command + A", "Super + A"},
        {{KeyCodes::printScreen, {"shift"}}, "Shift + PRINT", "Shift + Print Screen"},
        {{200, {}}, "Key 200", "Key 200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutFormatter::display(c.hotkey, mac), c.mac);
        EXPECT_EQ(ShortcutFormatter::display(c.hotkey, pc), c.pc);
    }
    // With no platform given, a default HotkeyConfig shows as Fn, the PC label.
    EXPECT_EQ(ShortcutFormatter::display(HotkeyConfig{}), "Fn") << "a Linux build speaks PC";
}

}  // namespace
}  // namespace parlo
