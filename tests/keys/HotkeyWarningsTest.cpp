/*
 * Checks that HotkeyWarnings::missingFnKey returns its one fixed warning when some hotkey relies
 * on fn, as key 63 or as an fn or Function modifier, and the keyboard shows no fn key, and returns
 * nothing otherwise.
 */
#include "config/HotkeyWarnings.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

TEST(HotkeyWarnings, MissingFnKeyOnlyWhenAHotkeyNeedsIt) {
    const std::string warning =
        "Warning: this keyboard has no fn key that Parlo can see; pick another hotkey with "
        "'parlo set-hotkey rightalt'";
    struct Case {
        const char* name;
        std::vector<HotkeyConfig> hotkeys;
        bool keyboardHasFn;
        bool warns;
    };
    // An empty hotkey list warns like the default fn hotkey, while a hotkey with the unknown
    // modifier hyper does not warn, even though it also names fn.
    const Case cases[] = {
        {"default fn, no fn key", {HotkeyConfig{}}, false, true},
        {"default fn, fn key present", {HotkeyConfig{}}, true, false},
        {"fn beside another hotkey", {{49, {"ctrl"}}, {63, {}}}, false, true},
        {"fn held with a letter", {{0, {"Function"}}}, false, true},
        {"fn with shift", {{63, {"shift"}}}, false, true},
        {"no hotkey needs fn", {{61, {}}, {49, {"ctrl"}}}, false, false},
        {"unknown modifier never fires anyway", {{0, {"fn", "hyper"}}}, false, false},
        {"emptied list falls back to fn", {}, false, true},
    };
    for (const auto& c : cases) {
        Config config;
        config.hotkeys = c.hotkeys;
        const auto got = HotkeyWarnings::missingFnKey(config, c.keyboardHasFn);
        EXPECT_EQ(got, c.warns ? std::optional(warning) : std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace parlo
