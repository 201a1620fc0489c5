/*
 * Checks the key vocabulary in KeyCodes. parse turns text such as Ctrl + Space into a
 * HotkeyConfig, and describe turns a code and modifiers back into text in macOS or PC words. The
 * name tables and HotkeyConfig::modifierFlags must agree with both. The round-trip test ties them
 * together, so a name added to or renamed in the table must still parse to its code and describe
 * back to a name that parses.
 */
#include "keys/KeyCodes.h"
#include "text/UnicodeText.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace parlo {
namespace {

struct ParseCase {
    const char* text;
    std::optional<HotkeyConfig> expected;
};

HotkeyConfig hk(std::uint16_t code, std::vector<std::string> mods = {}) { return {code, std::move(mods)}; }

TEST(KeyCodesTest, ParseTable) {
    // In these rows the last token is the key and the earlier tokens are modifiers, lower-cased
    // but otherwise kept as typed, duplicates included; a key name such as leftsuper or leftcmd is
    // refused as a modifier, an empty token anywhere fails, and shift+cmd parses with Command as
    // the key.
    const ParseCase cases[] = {
        {"Ctrl + Space", hk(49, {"ctrl"})},
        {"CTRL+SPACE", hk(49, {"ctrl"})},
        {"  ctrl \t+\t  space  ", hk(49, {"ctrl"})},
        // No-break, thin and ideographic spaces are space separators and are trimmed too.
        {"\u00A0ctrl\u2009+\u3000space\u00A0", hk(49, {"ctrl"})},
        {"globe", hk(63)},
        {"Fn", hk(63)},
        {"cmd+shift+f5", hk(96, {"cmd", "shift"})},
        {"rightoption", hk(61)},
        {"shift+cmd", hk(55, {"shift"})},
        {"opt+a", hk(0, {"opt"})},
        {"Function+Alt+`", hk(50, {"function", "alt"})},
        {"ctrl+ctrl+a", hk(0, {"ctrl", "ctrl"})},
        {"cmd+\\", hk(42, {"cmd"})},
        {"f15", hk(113)},
        // PC names beside the Mac ones: same codes, and super is Command's modifier.
        {"super", hk(55)},
        {"LeftSuper", hk(55)},
        {"rightsuper", hk(54)},
        {"super+shift+a", hk(0, {"super", "shift"})},
        {"print", hk(KeyCodes::printScreen)},
        {"ctrl+PrintScreen", hk(KeyCodes::printScreen, {"ctrl"})},
        {"leftsuper+a", std::nullopt},
        {"a+b", std::nullopt},
        {"leftcmd+a", std::nullopt},
        {"capslock", std::nullopt},
        {"", std::nullopt},
        {"ctrl+", std::nullopt},
        {"+", std::nullopt},
        {"+a", std::nullopt},
        {"ctrl++a", std::nullopt},
        // Line breaks and zero-width spaces are not blanks.
        {"ctrl+space\n", std::nullopt},
        {"ctrl+\u200Bspace", std::nullopt},
        {"ctrl+\xff", std::nullopt},
        {"ctrl+\xc3\x89", std::nullopt},
    };
    for (const auto& c : cases) {
        // Labels each expectation with its input so a failing row can be found.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KeyCodes::parse(c.text), c.expected);
    }
}

TEST(KeyCodesTest, ParseLowerCasesBeyondAscii) {
    // The Kelvin sign lower-cases to a plain "k"; a byte-wise lower-casing would miss it or mangle it.
    EXPECT_EQ(KeyCodes::parse("ctrl+\u212A"), hk(40, {"ctrl"}));
    // The multi-byte É lower-cases to é, and the rest of the word is left untouched.
    EXPECT_EQ(UnicodeText::lowercased("\u00C9CRAN"), "\u00E9cran");
}

TEST(KeyCodesTest, DescribeTable) {
    // Aliased codes are described in the keyboard's own words; modifiers always as stored.
    struct Case {
        std::uint16_t code;
        std::vector<std::string> mods;
        const char* mac;
        const char* pc;
    };
    // Codes without a name come out as key(N), and the mods pass through as given, with case and
    // duplicates kept, as the Hyper and ctrl+ctrl rows show.
    const Case cases[] = {
        {57, {}, "key(57)", "key(57)"},
        {200, {"cmd"}, "cmd+key(200)", "cmd+key(200)"},
        {49, {"control"}, "control+space", "control+space"},
        {96, {"cmd", "shift"}, "cmd+shift+f5", "cmd+shift+f5"},
        {0, {"ctrl", "ctrl"}, "ctrl+ctrl+a", "ctrl+ctrl+a"},
        {0, {"super", "opt"}, "super+opt+a", "super+opt+a"},
        {63, {}, "globe", "fn"},
        {55, {}, "cmd", "super"},
        {56, {}, "shift", "shift"},
        {58, {}, "option", "alt"},
        {59, {}, "ctrl", "ctrl"},
        {61, {}, "rightoption", "rightalt"},
        {62, {}, "rightctrl", "rightctrl"},
        {54, {}, "rightcmd", "rightsuper"},
        {KeyCodes::printScreen, {"alt"}, "alt+print", "alt+print"},
        {42, {"Hyper"}, "Hyper+\\", "Hyper+\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pc);
        EXPECT_EQ(KeyCodes::describe(c.code, c.mods, TargetPlatform::macOS), c.mac);
        EXPECT_EQ(KeyCodes::describe(c.code, c.mods, TargetPlatform::linuxDesktop), c.pc);
    }
    EXPECT_EQ(KeyCodes::describe(61, {}), "rightalt") << "a Linux build speaks PC";
}

TEST(KeyCodesTest, VocabularyIsConsistent) {
    const auto& names = KeyCodes::nameToCode();
    // The table holds 91 names, so adding or removing one means updating this count.
    EXPECT_EQ(names.size(), 91u);

    std::set<std::uint16_t> distinct;
    for (const auto& [name, code] : names) {
        distinct.insert(code);
        // Every name parses to its own code and describing that, in either keyboard's words, gives a
        // name that parses back to the same code: stored hotkeys keep their meaning.
        auto parsed = KeyCodes::parse(name);
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(parsed->keyCode, code) << name;
        // describe with no modifiers must give a name that the table maps back to the same code,
        // in both vocabularies.
        for (auto platform : {TargetPlatform::macOS, TargetPlatform::linuxDesktop})
            EXPECT_EQ(names.at(KeyCodes::describe(code, {}, platform)), code) << name;
    }
    for (auto platform : {TargetPlatform::macOS, TargetPlatform::linuxDesktop}) {
        // codeToName holds as many entries as the name table has distinct codes, in both
        // vocabularies, and none for Caps Lock.
        EXPECT_EQ(KeyCodes::codeToName(platform).size(), distinct.size());
        EXPECT_FALSE(KeyCodes::codeToName(platform).contains(KeyCodes::capsLock));
    }
    EXPECT_EQ(&KeyCodes::nameToCode(), &names) << "maps are built once and shared";
}

TEST(KeyCodesTest, ModifierFlags) {
    // Each name sets a bit, so cmd alone is 0x100000 and cmd with shift is 0x120000; aliases and
    // case variants share a bit, which is why four names give only the two bits of 0x880000, and
    // any unknown or empty name turns the whole mask into the all-ones maximum.
    const std::pair<std::vector<std::string>, std::uint64_t> cases[] = {
        {{}, 0},
        {{"cmd", "shift"}, 0x120000},
        {{"CMD"}, 0x100000},
        {{"Command", "control", "opt", "fn"}, 0x9C0000},
        {{"alt", "option", "globe", "function"}, 0x880000},
        {{"Super", "shift"}, 0x120000},
        {{"leftsuper"}, std::numeric_limits<std::uint64_t>::max()},
        {{"ctrl", "hyper"}, std::numeric_limits<std::uint64_t>::max()},
        {{"leftcmd"}, std::numeric_limits<std::uint64_t>::max()},
        {{""}, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [mods, mask] : cases) {
        EXPECT_EQ((HotkeyConfig{0, mods}.modifierFlags()), mask) << ::testing::PrintToString(mods);
    }
    EXPECT_EQ(HotkeyConfig::flag("Ctrl"), ModifierFlag::control);
    // flag matches case-insensitively, and side-specific names such as rightshift are not
    // modifiers.
    EXPECT_EQ(HotkeyConfig::flag("rightshift"), std::nullopt);
}

}  // namespace
}  // namespace parlo
