#include "config/KeyCodes.h"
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
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KeyCodes::parse(c.text), c.expected);
    }
}

TEST(KeyCodesTest, ParseLowerCasesBeyondAscii) {
    // The Kelvin sign lower-cases to a plain "k"; a byte-wise lower-casing would miss it or mangle it.
    EXPECT_EQ(KeyCodes::parse("ctrl+\u212A"), hk(40, {"ctrl"}));
    EXPECT_EQ(UnicodeText::lowercased("\u00C9CRAN"), "\u00E9cran");
}

TEST(KeyCodesTest, DescribeTable) {
    const std::tuple<std::uint16_t, std::vector<std::string>, const char*> cases[] = {
        {57, {}, "key(57)"},
        {200, {"cmd"}, "cmd+key(200)"},
        {49, {"control"}, "control+space"},
        {96, {"cmd", "shift"}, "cmd+shift+f5"},
        {0, {"ctrl", "ctrl"}, "ctrl+ctrl+a"},
        {63, {}, "globe"},
        {55, {}, "cmd"},
        {56, {}, "shift"},
        {58, {}, "option"},
        {59, {}, "ctrl"},
        {61, {}, "rightoption"},
        {62, {}, "rightctrl"},
        {54, {}, "rightcmd"},
        {42, {"Hyper"}, "Hyper+\\"},
    };
    for (const auto& [code, mods, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(KeyCodes::describe(code, mods), text);
    }
}

TEST(KeyCodesTest, VocabularyIsConsistent) {
    const auto& names = KeyCodes::nameToCode();
    const auto& codes = KeyCodes::codeToName();
    EXPECT_EQ(names.size(), 86u);

    std::set<std::uint16_t> distinct;
    for (const auto& [name, code] : names) {
        distinct.insert(code);
        // Every name parses to its own code and describing that gives a name of the same code.
        auto parsed = KeyCodes::parse(name);
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(parsed->keyCode, code) << name;
        EXPECT_EQ(names.at(KeyCodes::describe(code, {})), code) << name;
    }
    EXPECT_EQ(codes.size(), distinct.size());
    EXPECT_FALSE(codes.contains(KeyCodes::capsLock));
    EXPECT_EQ(&KeyCodes::nameToCode(), &names) << "maps are built once and shared";
}

TEST(KeyCodesTest, ModifierFlags) {
    const std::pair<std::vector<std::string>, std::uint64_t> cases[] = {
        {{}, 0},
        {{"cmd", "shift"}, 0x120000},
        {{"CMD"}, 0x100000},
        {{"Command", "control", "opt", "fn"}, 0x9C0000},
        {{"alt", "option", "globe", "function"}, 0x880000},
        {{"ctrl", "hyper"}, std::numeric_limits<std::uint64_t>::max()},
        {{"leftcmd"}, std::numeric_limits<std::uint64_t>::max()},
        {{""}, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [mods, mask] : cases) {
        EXPECT_EQ((HotkeyConfig{0, mods}.modifierFlags()), mask) << ::testing::PrintToString(mods);
    }
    EXPECT_EQ(HotkeyConfig::flag("Ctrl"), ModifierFlag::control);
    EXPECT_EQ(HotkeyConfig::flag("rightshift"), std::nullopt);
}

}  // namespace
}  // namespace parlo
