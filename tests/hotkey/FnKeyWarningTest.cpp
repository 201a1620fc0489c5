/*
 * Needs a real X display and checks two things. First, the keyboard probe reports whether fn is
 * mapped: false on the plain keyboard, true while a key is borrowed for XF86Fn, and absent without
 * DISPLAY. Second, parlo status warns about an fn hotkey only in one case: a display exists, the
 * keyboard lacks fn, and the hotkey needs it. Each case sets up its own home, display and
 * environment so the others are undisturbed.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "cli/RunParlo.h"
#include "config/Config.h"
#include "keys/KeyCodes.h"
#include "support/ScopedEnvironment.h"
#include "x11/X11Connection.h"
#include "x11/X11KeyboardProbe.h"
#include "support/BorrowedKey.h"
#include "support/TempHome.h"

namespace parlo::test {
namespace {

const std::string kWarning =
    "Warning: this keyboard has no fn key that Parlo can see; pick another hotkey with 'parlo set-hotkey rightalt'\n";

class FnKey : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        // A null display string makes Xlib use the DISPLAY environment variable.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display";
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    Display* display = nullptr;
};

// Each question through a connection of its own, as `parlo status` and `parlo start` ask it.
std::optional<bool> displayHasKey(std::uint16_t keyCode) {
    return X11KeyboardProbe(std::make_shared<X11Connection>()).hasKey(keyCode);
}

// The private X server's keyboard is a plain PC keyboard: no fn key until one is mapped.
TEST_F(FnKey, DisplayReportsWhetherTheKeyboardHasAnFnKey) {
    EXPECT_EQ(displayHasKey(KeyCodes::fn), false);
    // Print screen is on the plain keyboard and serves as a check that the probe sees mapped keys
    // at all.
    EXPECT_EQ(displayHasKey(KeyCodes::printScreen), true);
    {
        BorrowedKey fnKey(display, XStringToKeysym("XF86Fn"));
        ASSERT_NE(fnKey.code(), 0u) << "no unmapped key code to borrow";
        EXPECT_EQ(displayHasKey(KeyCodes::fn), true);
    }
    ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    // With DISPLAY unset the probe cannot ask, so it answers absent rather than false.
    EXPECT_EQ(displayHasKey(KeyCodes::fn), std::nullopt);
}

TEST_F(FnKey, StatusWarnsOnlyWhenTheFnHotkeyCannotFire) {
    TempHome home;
    const auto plain = runParlo({"status"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("\nHotkey:      fn\n"), std::string::npos) << plain.out;
    // The default configuration's hotkey is fn, as the status output shows, so the plain keyboard
    // draws the warning.
    EXPECT_EQ(plain.err, kWarning);
    {
        BorrowedKey fnKey(display, XStringToKeysym("XF86Fn"));
        ASSERT_NE(fnKey.code(), 0u);
        EXPECT_EQ(runParlo({"status"}).err, "") << "the keyboard has an fn key";
    }
    {
        ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
        const auto headless = runParlo({"status"});
        EXPECT_EQ(headless.status, 0);
        EXPECT_EQ(headless.err, "") << "no display: nothing to check";
        // The same configuration; only the routes say that nothing serves without a display.
        const auto routes = plain.out.find("Hotkey route: ");
        // Output up to the first route line must match the run with a display.
        EXPECT_EQ(headless.out.substr(0, routes), plain.out.substr(0, routes));
        EXPECT_NE(headless.out.find("\nHotkey route: none for fn: start Parlo inside your desktop session"),
                  std::string::npos)
            << headless.out;
    }
    Config config = Config::defaultConfig();
    // Key code 61 with no modifiers is a hotkey other than fn. Saved under the temporary home, it
    // is what the next status reads, so nothing is warned about.
    config.setHotkey({61, {}});
    config.save();
    EXPECT_EQ(runParlo({"status"}).err, "") << "no hotkey needs fn";
}

}  // namespace
}  // namespace parlo::test
