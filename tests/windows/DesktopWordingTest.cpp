// What the welcome says that depends on the desktop: the closing line promises a start at login
// only where the session runs the autostart folder, and the paste keys' consent is described as
// the desktop at hand asks for it.
#include "identity/ConsentWording.h"
#include "windows/SessionAutostart.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

// Only sway, Hyprland and i3 get their own closing, which names the line to add to that
// compositor's config file. Any other value, unset or empty included, keeps the usual promise.
TEST(SessionAutostart, TheLoginPromiseOnlyWhereTheSessionKeepsIt) {
    const std::string usual = "Parlo lives in the tray of your panel and starts when you log in.";
    struct Case {
        const char* currentDesktop;
        std::string closing;
    };
    // The desktop value is a colon-separated list, as in "ubuntu:GNOME". An entry anywhere in it
    // is recognised, as "foo:i3" shows.
    const Case cases[] = {
        {nullptr, usual},
        {"", usual},
        {"GNOME", usual},
        {"ubuntu:GNOME", usual},
        {"KDE", usual},
        {"sway",
         "Parlo lives in the tray of your panel. sway does not start applications at login by itself: add the "
         "line exec parlo start to ~/.config/sway/config to start Parlo with it."},
        {"Hyprland",
         "Parlo lives in the tray of your panel. Hyprland does not start applications at login by itself: add the "
         "line exec-once = parlo start to ~/.config/hypr/hyprland.conf to start Parlo with it."},
        {"foo:i3",
         "Parlo lives in the tray of your panel. i3 does not start applications at login by itself: add the line "
         "exec --no-startup-id parlo start to ~/.config/i3/config to start Parlo with it."},
        {"swayfx", usual},  // names are matched whole
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionAutostart::whereParloLives(c.currentDesktop), c.closing)
            << (c.currentDesktop ? c.currentDesktop : "(unset)");
        // instead holds a value exactly for the desktops whose closing differs from the usual one,
        // so the two functions must agree on that set.
        EXPECT_EQ(SessionAutostart::instead(c.currentDesktop).has_value(), c.closing != usual);
    }
}

TEST(ConsentWording, EachDesktopsOwnWayOfAsking) {
    struct Case {
        const char* currentDesktop;
        const char* says;
        const char* doesNotSay;
    };
    // Each case names a phrase that must appear and one that must not. GNOME's dialog asks for
    // Share, Plasma allows it without a dialog, and an unset desktop gets the general line.
    const Case cases[] = {
        {"GNOME", "turn on \"Allow remote interaction\", then choose Share", "without a dialog"},
        {"ubuntu:GNOME", "So GNOME asks", "Plasma"},
        {"KDE", "Plasma allows it without a dialog", "Share"},
        {nullptr, "Your desktop may ask whether Parlo may control your keyboard: allow it.", "Share"},
    };
    for (const Case& c : cases) {
        const std::string text = ConsentWording::explanation(c.currentDesktop);
        const char* name = c.currentDesktop ? c.currentDesktop : "(unset)";
        EXPECT_NE(text.find(c.says), std::string::npos) << name << ": " << text;
        EXPECT_EQ(text.find(c.doesNotSay), std::string::npos) << name << ": " << text;
        // Whatever the desktop, the explanation ends on the same sentence limiting what Parlo
        // presses.
        EXPECT_TRUE(text.ends_with("Parlo presses only the paste keys, only after you dictate.")) << name;
    }
}

}  // namespace
}  // namespace parlo
