/*
 * Checks ShortcutValidator::check against the macOS and PC rule tables. Each row pairs a key code
 * and modifiers with the exact Decision expected, message included, so rewording a message means
 * updating these strings. Caps Lock is refused even beside an unknown modifier, while other keys
 * with an unknown modifier, and unknown key codes, get the unknown-key message. After that come
 * lone modifier keys, plain keys that need a holding modifier, and the shortcuts each system keeps
 * for itself.
 */
#include "keys/ShortcutValidator.h"

#include "keys/KeyCodes.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using Decision = ShortcutValidator::Decision;

struct Case {
    std::uint16_t code;
    std::vector<std::string> mods;
    // Refers to one of the named Decision locals in the test body, which outlive the checkAll
    // call.
    const Decision& expected;
};

void checkAll(TargetPlatform platform, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << " " << ::testing::PrintToString(c.mods));
        const Decision got = ShortcutValidator::check(HotkeyConfig{c.code, c.mods}, platform);
        // Prints the reason on failure so a wrong rejection can be told apart from a wrong
        // message.
        EXPECT_EQ(got, c.expected) << "got: " << (got.isUsable() ? "usable" : got.reason());
    }
}

TEST(ShortcutValidatorTest, MacRules) {
    const Decision usable = Decision::usable();
    // The Caps Lock message names the system, macOS here and Linux in the PC table, while the
    // unknown-key message is the same on both.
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

    // Modifiers are matched case-insensitively with duplicates ignored, so cmd, Command and cmd
    // twice all reserve Space. A reserved or screenshot shortcut is refused only with exactly its
    // modifiers: adding Shift to cmd+Space, or Control to the screenshot chord, makes it usable.
    // Shift, Fn and Globe do not count as holding modifiers for a plain key, codes 56 and 60 are
    // both refused as a lone Shift, and codes 96 and 113 pass without Control, Option or Command.
    checkAll(TargetPlatform::macOS, {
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
        {118, {"opt"}, usable},
        {48, {"ctrl"}, usable},
        {KeyCodes::printScreen, {"cmd"}, usable},
    });
}

// On a PC, Control carries copy, paste and the application shortcuts, Super opens the desktop's
// overview, Alt belongs to the window manager and Print Screen to the screenshot tool.
TEST(ShortcutValidatorTest, PcRules) {
    const Decision usable = Decision::usable();
    const Decision capsLock = Decision::rejected(
        "Caps Lock can't be used. Linux switches it on and off, so Parlo never hears you let go.");
    const Decision unknown = Decision::rejected("Parlo can't use that key. Try another one.");
    const Decision leftControl = Decision::rejected(
        "Left Control on its own would start Parlo every time you copy or paste. Pick another key.");
    const Decision leftSuper = Decision::rejected(
        "Left Super on its own would open the desktop's overview every time you start Parlo. Pick another key.");
    const Decision shift = Decision::rejected(
        "Shift on its own would start Parlo every time you type a capital letter. Pick another key.");
    const Decision bare = Decision::rejected(
        "That key on its own would start Parlo every time you type it. Hold Ctrl, Alt or Super with it.");
    const Decision screenshot =
        Decision::rejected("Your desktop uses that shortcut for screenshots. Pick another one.");
    const Decision reserved = Decision::rejected("Applications already use that shortcut. Pick another one.");
    const Decision windowManager =
        Decision::rejected("The window manager already uses that shortcut. Pick another one.");
    const std::uint16_t print = KeyCodes::printScreen;

    // Unlike the Mac rules, a lone Left Control and a lone Left Super are refused, and cmd counts
    // as Super, so cmd+Space is usable here. Print Screen is refused with any modifiers except an
    // unknown one, which is reported as unknown. Alt with Shift still hits the window manager's
    // Tab but not Space, and adding Control frees Alt with 118.
    checkAll(TargetPlatform::linuxDesktop, {
        {57, {"ctrl"}, capsLock},
        {200, {"ctrl"}, unknown},
        {0, {"hyper"}, unknown},
        {print, {"hyper"}, unknown},
        // Modifiers pressed on their own.
        {59, {}, leftControl},
        {55, {}, leftSuper},
        {56, {}, shift},
        {60, {}, shift},
        {62, {}, usable},
        {61, {}, usable},
        {54, {}, usable},
        {63, {}, usable},
        {58, {}, usable},
        {59, {"shift"}, usable},
        {55, {"super"}, usable},
        // Every Control shortcut applications take for themselves: Tab, Q, W, N, T, C, V, X, Z, A, S, F, P.
        {48, {"ctrl"}, reserved},
        {12, {"ctrl"}, reserved},
        {13, {"ctrl"}, reserved},
        {45, {"ctrl"}, reserved},
        {17, {"ctrl"}, reserved},
        {8, {"ctrl"}, reserved},
        {9, {"ctrl"}, reserved},
        {7, {"ctrl"}, reserved},
        {6, {"ctrl"}, reserved},
        {0, {"ctrl"}, reserved},
        {1, {"ctrl"}, reserved},
        {3, {"ctrl"}, reserved},
        {35, {"ctrl"}, reserved},
        {9, {"Control", "ctrl"}, reserved},
        {49, {"ctrl"}, usable},
        {4, {"ctrl"}, usable},
        {9, {"ctrl", "shift"}, usable},
        {49, {"ctrl", "shift"}, usable},
        {49, {"cmd"}, usable},
        {9, {"super"}, usable},
        {0, {"alt"}, usable},
        // The window manager's Alt keys.
        {48, {"alt"}, windowManager},
        {48, {"shift", "alt"}, windowManager},
        {118, {"alt"}, windowManager},
        {49, {"opt"}, windowManager},
        {118, {"ctrl", "alt"}, usable},
        {49, {"alt", "shift"}, usable},
        {118, {}, usable},
        {96, {}, usable},
        // Print Screen with anything held.
        {print, {}, screenshot},
        {print, {"shift"}, screenshot},
        {print, {"alt"}, screenshot},
        {print, {"ctrl", "super"}, screenshot},
        // A letter needs Ctrl, Alt or Super; Shift and Fn do not count.
        {0, {}, bare},
        {0, {"shift"}, bare},
        {0, {"fn"}, bare},
        {49, {}, bare},
    });
    EXPECT_EQ(ShortcutValidator::check(HotkeyConfig{59, {}}), leftControl) << "a Linux build applies the PC rules";
}

// Decisions compare by outcome and reason: a rejection with an empty reason is still unequal to
// usable, and a usable Decision's reason is empty.
TEST(ShortcutValidatorTest, DecisionEquality) {
    EXPECT_EQ(Decision::usable(), Decision::usable());
    EXPECT_NE(Decision::usable(), Decision::rejected(""));
    EXPECT_NE(Decision::rejected("a"), Decision::rejected("b"));
    EXPECT_TRUE(Decision::usable().reason().empty());
}

}  // namespace
}  // namespace parlo
