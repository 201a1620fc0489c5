// What a Wayland session's routes say, and the trust built on them: the first working routes named,
// or, when none works, everything the user can do about it.
#include "WaylandDesktop.h"
#include "fakes/FakePermissionServices.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/CompositorPttBinding.h"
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

// `parlo status`'s hotkey line names the key that really fires: Parlo's setting only where the
// keyboard route reads it; the desktop's key where its shortcut serves; where `parlo ptt` is left,
// whether any key of the compositor has run it yet.
TEST(WaylandRouteReport, FiringHotkeyNamesTheKeyThatFiresOrSaysNoneDoes) {
    using Portal = WaylandRouteReport::ShortcutPortal;
    HotkeyConfig f5;
    f5.keyCode = 96;
    const std::string bindPtt = "bind a key to parlo ptt in your compositor (see parlo ptt --help)";
    struct Case {
        const char* session;
        std::size_t keyboards;
        std::optional<Portal> portal;  // absent: the desktop's shortcut is not asked
        std::optional<std::string> trigger;
        std::optional<bool> pttCalled;
        std::string expected;
        bool firesConfigured;
        FiringKey key;  // as the welcome and the menu name it
    };
    const Case cases[] = {
        {"input group", 1, std::nullopt, std::nullopt, false, "F5 through evdev (1 keyboard)", true, {"F5", ""}},
        {"sway, not running", 0, std::nullopt, std::nullopt, std::nullopt,
         "the key your compositor binds to parlo ptt, if it binds one (see parlo ptt --help)", false,
         {"", "bind a key to parlo ptt (see parlo ptt --help)"}},
        {"sway, nothing bound", 0, std::nullopt, std::nullopt, false,
         "none yet: no key has run parlo ptt since Parlo started: " + bindPtt, false,
         {"", "bind a key to parlo ptt (see parlo ptt --help)"}},
        {"sway, bound", 0, std::nullopt, std::nullopt, true,
         "the key your compositor binds to parlo ptt (it has run it since Parlo started)", false,
         {"the key you bound to parlo ptt", ""}},
        {"KDE, key given", 0, Portal::answered, "Ctrl+Alt+P", false,
         "Ctrl+Alt+P through the desktop's shortcut \"Parlo: push to talk\" (its key is changed in the desktop's "
         "shortcut settings)",
         false, {"Ctrl+Alt+P", ""}},
        {"KDE, no key", 0, Portal::answered, std::nullopt, false,
         "none: the desktop has no key for the desktop's shortcut \"Parlo: push to talk\": assign one in its "
         "shortcut settings, or " + bindPtt,
         false, {"", "assign one in the desktop's shortcut settings"}},
        {"KDE, asking", 0, Portal::asking, std::nullopt, false,
         "none yet: the desktop's shortcut portal has not answered", false,
         {"", "waiting for the desktop's shortcut portal"}},
        {"KDE, no key, ptt bound", 0, Portal::answered, std::nullopt, true,
         "the key your compositor binds to parlo ptt (it has run it since Parlo started)", false,
         {"the key you bound to parlo ptt", ""}},
        {"GNOME 43, no shortcut portal", 0, Portal::absent, std::nullopt, false,
         "none yet: no key has run parlo ptt since Parlo started: " + bindPtt, false,
         {"", "bind a key to parlo ptt (see parlo ptt --help)"}},
    };
    for (const Case& c : cases) {
        WaylandRouteReport::Facts facts{.keyboards = [&] { return c.keyboards; },
                                        .hotkey = [&] { return std::optional(f5); },
                                        .pttReceiver = true};
        if (c.portal) {
            facts.desktopShortcut = [&] { return c.trigger; };
            facts.shortcutPortal = [&] { return *c.portal; };
        }
        WaylandRouteReport report(facts);
        EXPECT_EQ(report.firingHotkey("F5", c.pttCalled), c.expected) << c.session;
        EXPECT_EQ(report.firesConfiguredHotkey(), c.firesConfigured) << c.session;
        EXPECT_EQ(report.firingKey("F5", c.pttCalled.value_or(false)), c.key) << c.session;
    }
}

// The key sway binds to `parlo ptt`, as its configuration text says it: the binding that starts a
// take, not the one that ends it.
TEST(CompositorPttBinding, TheKeyOfTheBindingThatStartsATake) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"bindsym --no-repeat F5 exec parlo ptt press\nbindsym --release F5 exec parlo ptt release\n", "F5"},
        {"bindsym --release F6 exec parlo ptt release\n  bindsym Mod4+space exec /usr/bin/parlo ptt press\n",
         "Mod4+space"},
        {"bindsym F9 exec parlo ptt toggle", "F9"},
        {"bindsym --no-repeat --to-code F7 exec 'parlo ptt press'\n", "F7"},
        {"bindsym F5 exec foot\n# bindsym F8 exec parlo ptt press\nset $mod Mod4\n", std::nullopt},
        {"bindsym F5 exec notparlo ptt press\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [config, key] : cases) EXPECT_EQ(CompositorPttBinding::inSwayConfig(config), key) << config;

    WaylandRouteReport report({.keyboards = [] { return std::size_t{0}; },
                               .pttReceiver = true,
                               .pttBinding = [] { return std::optional<std::string>("F5"); }});
    for (const std::optional<bool> called : {std::optional<bool>(), std::optional(false), std::optional(true)})
        EXPECT_EQ(report.firingHotkey("fn", called), "F5 through parlo ptt (bound in your compositor's configuration)");
    EXPECT_EQ(report.firingKey("fn", false), (FiringKey{"F5", ""}));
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
    EXPECT_NE(consent.accessibilityExplanation().find("press keys in other windows only through its remote desktop"),
              std::string::npos);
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
