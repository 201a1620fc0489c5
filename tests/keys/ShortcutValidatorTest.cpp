#include "config/ShortcutValidator.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using Decision = ShortcutValidator::Decision;

TEST(ShortcutValidatorTest, CheckTable) {
    const Decision usable = Decision::usable();
    const Decision capsLock = Decision::rejected(
        "Caps Lock can't be used. macOS switches it on and off, so Parlo never hears you let go.");
    const Decision unknown = Decision::rejected("Parlo can't use that key. Try another one.");
    const Decision leftCommand = Decision::rejected(
        "Left Command on its own would start Parlo every time you copy or paste. Pick another key.");
    const Decision shift = Decision::rejected(
        "Shift on its own would start Parlo every time you type a capital letter. Pick another key.");
    const Decision bare = Decision::rejected(
        "That key on its own would start Parlo every time you type it. Hold Control, Option or Command with it.");
    const Decision screenshot = Decision::rejected("macOS uses that shortcut for screenshots. Pick another one.");
    const Decision reserved = Decision::rejected("macOS already uses that shortcut. Pick another one.");

    struct Case {
        std::uint16_t code;
        std::vector<std::string> mods;
        const Decision& expected;
    };
    const Case cases[] = {
        {57, {}, capsLock},
        {57, {"cmd"}, capsLock},
        {57, {"hyper"}, capsLock},
        {200, {"ctrl"}, unknown},
        {0, {"hyper"}, unknown},
        {63, {"ctrl", "hyper"}, unknown},
        {63, {}, usable},
        {54, {}, usable},
        {61, {}, usable},
        {58, {}, usable},
        {59, {}, usable},
        {62, {}, usable},
        {55, {}, leftCommand},
        {56, {}, shift},
        {60, {}, shift},
        {55, {"shift"}, usable},
        {56, {"fn"}, usable},
        {96, {}, usable},
        {113, {"shift"}, usable},
        {0, {}, bare},
        {0, {"shift"}, bare},
        {0, {"fn"}, bare},
        {0, {"shift", "globe"}, bare},
        {49, {}, bare},
        {49, {"cmd"}, reserved},
        {49, {"Command"}, reserved},
        {49, {"cmd", "cmd"}, reserved},
        {49, {"cmd", "shift"}, usable},
        {49, {"ctrl"}, usable},
        {50, {"cmd"}, reserved},
        {21, {"cmd", "shift"}, screenshot},
        {21, {"shift", "command"}, screenshot},
        {23, {"cmd", "shift"}, screenshot},
        {21, {"cmd", "shift", "ctrl"}, usable},
        {21, {"cmd"}, usable},
        {19, {"cmd", "shift"}, usable},
        {2, {"cmd"}, usable},
        {0, {"opt"}, usable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << " " << ::testing::PrintToString(c.mods));
        const Decision got = ShortcutValidator::check(HotkeyConfig{c.code, c.mods});
        EXPECT_EQ(got, c.expected) << "got: " << (got.isUsable() ? "usable" : got.reason());
    }
}

TEST(ShortcutValidatorTest, DecisionEquality) {
    EXPECT_EQ(Decision::usable(), Decision::usable());
    EXPECT_NE(Decision::usable(), Decision::rejected(""));
    EXPECT_NE(Decision::rejected("a"), Decision::rejected("b"));
    EXPECT_TRUE(Decision::usable().reason().empty());
}

}  // namespace
}  // namespace parlo
