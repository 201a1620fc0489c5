#include "config/ShortcutFormatter.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

TEST(ShortcutFormatterTest, KeyNames) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "A"},       {49, "Space"},        {57, "Caps Lock"}, {200, "Key 200"},
        {96, "F5"},     {41, ";"},            {63, "Globe"},     {54, "Right Command"},
        {62, "Right Control"}, {53, "Escape"}, {29, "0"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(ShortcutFormatter::keyName(code), name) << code;
}

TEST(ShortcutFormatterTest, Display) {
    const std::pair<HotkeyConfig, const char*> cases[] = {
        {{63, {}}, "Globe"},
        {{49, {"ctrl"}}, "Control + Space"},
        {{0, {"cmd", "shift"}}, "Command + Shift + A"},
        {{61, {}}, "Right Option"},
        {{49, {"ctrl", "control", "shift"}}, "Control + Shift + Space"},
        {{49, {"shift", "ctrl"}}, "Shift + Control + Space"},
        {{0, {"Opt", "alt", "fn", "function"}}, "Option + Globe + A"},
        {{0, {"hyper", "cmd"}}, "Command + A"},
        {{200, {}}, "Key 200"},
    };
    for (const auto& [hotkey, text] : cases) EXPECT_EQ(ShortcutFormatter::display(hotkey), text);
}

}  // namespace
}  // namespace parlo
