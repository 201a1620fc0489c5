// What a Wayland session's routes say, and the trust built on them: the first working routes named,
// or, when none works, everything the user can do about it.
#include "WaylandDesktop.h"
#include "fakes/FakePermissionServices.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/WaylandRouteReport.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

constexpr const char* inputGroup = "add yourself to the input group (sudo usermod -aG input $USER, then log in again)";
constexpr const char* noBus = "bind parlo ptt in your compositor (it needs the session bus, which Parlo cannot reach)";
constexpr const char* ptt = "parlo ptt (bound to the key in your compositor, see parlo ptt --help)";

TEST(WaylandRouteReport, HotkeyRoutesAreTheWorkingOnesOrEverythingThatIsMissing) {
    HotkeyConfig rightAlt;
    rightAlt.keyCode = 61;  // Right Option/Alt
    HotkeyConfig unknown;
    unknown.keyCode = 0xFFF;
    struct Case {
        std::size_t keyboards;
        bool pttReceiver;
        std::optional<HotkeyConfig> hotkey;
        RouteStatus expected;
    };
    const Case cases[] = {
        {2, true, rightAlt, {std::string("evdev (2 keyboards), ") + ptt, ""}},
        {1, false, rightAlt, {"evdev (1 keyboard)", ""}},
        {0, true, rightAlt, {ptt, ""}},
        {0, false, rightAlt, {"", std::string(inputGroup) + ", or " + noBus}},
        {3, false, unknown, {"", std::string("pick a hotkey that keyboards report, or ") + noBus}},
    };
    for (const Case& c : cases) {
        WaylandRouteReport report({.keyboards = [&] { return c.keyboards; },
                                   .hotkey = [&] { return c.hotkey; },
                                   .pttReceiver = c.pttReceiver});
        EXPECT_EQ(report.hotkeyRoute(), c.expected) << c.keyboards << " keyboards, ptt " << c.pttReceiver;
    }
}

TEST(WaylandRouteReport, PasteNeedsTheClipboardTheKeyboardAndTheCompositor) {
    struct Case {
        std::string dataControl;
        bool virtualKeyboard;
        bool connected;
        RouteStatus expected;
    };
    const Case cases[] = {
        {"ext_data_control_manager_v1", true, true, {"ext_data_control_manager_v1 and a virtual keyboard", ""}},
        {"", true, true,
         {"", "the compositor offers no data-control clipboard: each dictation is kept for Copy Last Dictation"}},
        {"zwlr_data_control_manager_v1", false, true,
         {"", "the compositor offers no virtual keyboard: each dictation is left on the clipboard to paste"}},
        {"zwlr_data_control_manager_v1", true, false, {"", "Parlo cannot reach the Wayland compositor"}},
    };
    for (const Case& c : cases) {
        WaylandRouteReport report({.dataControl = c.dataControl,
                                   .virtualKeyboard = c.virtualKeyboard,
                                   .connected = [&] { return c.connected; }});
        EXPECT_EQ(report.pasteRoute(), c.expected) << c.dataControl;
    }
}

// On GNOME and KDE: the key the desktop's shortcut portal assigned is a hotkey route, and the paste
// keys through the RemoteDesktop portal work once the user has allowed them; until then the route
// says whether the desktop is still asking or refused, in the refusal's own words.
TEST(WaylandRouteReport, ThePortalsRoutesOnceTheDesktopAnswers) {
    std::optional<std::string> trigger;
    bool allowed = false;
    std::string refused;
    WaylandRouteReport report({.keyboards = [] { return std::size_t{0}; },
                               .pttReceiver = false,
                               .desktopShortcut = [&] { return trigger; },
                               .dataControl = "the X clipboard (XWayland)",
                               .portalKeysAllowed = [&] { return allowed; },
                               .portalKeysRefused = [&] { return refused; }});
    EXPECT_EQ(report.hotkeyRoute(),
              (RouteStatus{"", std::string(inputGroup) +
                                   ", or assign a key to Parlo's push-to-talk in the desktop's shortcut settings, or " +
                                   noBus}));
    EXPECT_EQ(report.pasteRoute(),
              (RouteStatus{"", "the desktop is still asking whether Parlo may press the paste keys: answer its "
                               "dialog"}));
    refused = "the desktop declined";
    EXPECT_EQ(report.pasteRoute(), (RouteStatus{"", "the desktop declined"}));
    EXPECT_EQ(report.pasteRoute().summary(), "none: the desktop declined");
    trigger = "Ctrl+Alt+P";
    allowed = true;
    EXPECT_EQ(report.hotkeyRoute(), (RouteStatus{"the desktop's shortcut Ctrl+Alt+P", ""}));
    EXPECT_EQ(report.pasteRoute(), (RouteStatus{"the X clipboard (XWayland) and the RemoteDesktop portal", ""}));
}

// The session's Clipboard portal carries the text once Start enabled it, with or without the X
// clipboard beside it.
TEST(WaylandRouteReport, TheClipboardPortalOnceStartEnabledIt) {
    for (const std::string xClipboard : {"the X clipboard (XWayland)", ""}) {
        bool enabled = false;
        WaylandRouteReport report({.dataControl = xClipboard,
                                   .portalKeysAllowed = [] { return true; },
                                   .portalClipboard = [&] { return enabled; }});
        EXPECT_EQ(report.pasteRoute().works(), !xClipboard.empty()) << xClipboard;
        enabled = true;
        EXPECT_EQ(report.pasteRoute(), (RouteStatus{"the RemoteDesktop portal's clipboard and keys", ""})) << xClipboard;
    }
}

// Where the paste keys need the desktop's consent, asking for Accessibility asks the desktop, and
// there is no settings page to open.
TEST(WaylandPermissionServices, ConsentIsAskedOfTheDesktopNotASettingsPage) {
    int asked = 0;
    auto routes = std::make_shared<WaylandRouteReport>(WaylandRouteReport::Facts{});
    WaylandPermissionServices consent(std::make_shared<test::FakePermissionServices>(), routes, [&] { ++asked; });
    consent.promptForAccessibility();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(consent.accessibilitySettingsURL(), "");
    EXPECT_FALSE(consent.openURL(consent.accessibilitySettingsURL()));
    EXPECT_NE(consent.accessibilityExplanation().find("Allow remote interaction"), std::string::npos);
    EXPECT_EQ(consent.accessibilityAction(), "Ask the Desktop…");

    WaylandPermissionServices plain(std::make_shared<test::FakePermissionServices>(), routes);
    EXPECT_EQ(plain.accessibilityExplanation(), "");
    EXPECT_EQ(plain.accessibilityAction(), "") << "the usual button";
}

// Without data control and without XWayland (GNOME 45 and later), the text can go only through the
// RemoteDesktop session's clipboard, which comes with the desktop's consent: the start names that
// route and the consent it waits for, and the paste route (what `parlo status` asks the running
// copy) says the same until the desktop answers, then what the answer brought.
TEST(WaylandStartLine, WithoutAClipboardOfItsOwnThePortalsClipboardIsNamedUntilTheDesktopAnswers) {
    bool allowed = false, clipboard = false;
    std::string refused;
    WaylandRouteReport report({.keyboards = [] { return std::size_t{0}; },
                               .pttReceiver = true,
                               .portalKeysAllowed = [&] { return allowed; },
                               .portalClipboard = [&] { return allowed && clipboard; },
                               .portalKeysRefused = [&] { return refused; }});
    const std::string asking = "the desktop is still asking whether Parlo may press the paste keys: answer its dialog";
    EXPECT_EQ(app::WaylandDesktop::startLineOf(report, false, true, ""),
              std::string("Wayland: hotkey through ") + ptt +
                  "; paste through the RemoteDesktop portal's clipboard and keys where the desktop's portal has a "
                  "clipboard (the desktop asks once whether Parlo may press keys: allow it so dictations are pasted).");
    EXPECT_EQ(report.pasteRoute().summary(), "none: " + asking);

    const std::string noClipboard =
        "none: the compositor offers no data-control clipboard: each dictation is kept for Copy Last Dictation";
    struct Answer {
        bool allowed;
        bool clipboard;
        std::string refused;
        std::string route;
    };
    const Answer answers[] = {
        {true, true, "", "the RemoteDesktop portal's clipboard and keys"},
        {true, false, "", noClipboard},  // a portal without the Clipboard interface (GNOME 43)
        {false, false, "the desktop declined", noClipboard},
    };
    for (const Answer& a : answers) {
        allowed = a.allowed;
        clipboard = a.clipboard;
        refused = a.refused;
        EXPECT_EQ(report.pasteRoute().summary(), a.route) << a.allowed << a.clipboard << a.refused;
    }

    // Beside a clipboard of its own (data control, or the X clipboard), as before.
    allowed = false;
    refused.clear();
    WaylandRouteReport xClipboard({.pttReceiver = true,
                                   .dataControl = "the X clipboard (XWayland)",
                                   .portalKeysAllowed = [&] { return allowed; }});
    EXPECT_NE(app::WaylandDesktop::startLineOf(xClipboard, false, true, "the X clipboard (XWayland)")
                  .find("; paste through the X clipboard (XWayland) and the RemoteDesktop portal (the desktop asks"),
              std::string::npos);
    EXPECT_EQ(xClipboard.pasteRoute().summary(), "none: " + asking);
}

TEST(WaylandPermissionServices, TrustedWhenAHotkeyRouteAndAPasteRouteWorkElseSaysWhatIsMissing) {
    struct Case {
        std::size_t keyboards;
        bool virtualKeyboard;
        bool trusted;
        std::string missing;
    };
    const Case cases[] = {
        {1, true, true, ""},
        {0, true, false, std::string(inputGroup) + ", or " + noBus},
        {0, false, false,
         std::string(inputGroup) + ", or " + noBus +
             "; the compositor offers no virtual keyboard: each dictation is left on the clipboard to paste"},
    };
    for (const Case& c : cases) {
        auto routes = std::make_shared<WaylandRouteReport>(WaylandRouteReport::Facts{
            .keyboards = [&] { return c.keyboards; },
            .dataControl = "zwlr_data_control_manager_v1",
            .virtualKeyboard = c.virtualKeyboard});
        WaylandPermissionServices permissions(std::make_shared<test::FakePermissionServices>(), routes);
        EXPECT_EQ(permissions.isAccessibilityTrusted(), c.trusted);
        EXPECT_EQ(permissions.accessibilityMissing(), c.missing);
    }
}

}  // namespace
}  // namespace parlo
