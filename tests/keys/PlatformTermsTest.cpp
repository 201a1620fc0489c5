#include "config/PlatformTerms.h"

#include <gtest/gtest.h>

#include <regex>

namespace parlo {
namespace {

std::vector<std::pair<const char*, std::string>> fields(const PlatformTerms& t) {
    return {{"usageTagline", t.usageTagline},
            {"thisComputer", t.thisComputer},
            {"capsLockHotkeyError", t.capsLockHotkeyError},
            {"capsLockShortcut", t.capsLockShortcut},
            {"screenshotShortcut", t.screenshotShortcut},
            {"reservedShortcut", t.reservedShortcut},
            {"audioComponentUnavailable", t.audioComponentUnavailable},
            {"audioDeviceNotSelected", t.audioDeviceNotSelected},
            {"microphoneDeniedLine", t.microphoneDeniedLine},
            {"accessibilityResetFailedLine", t.accessibilityResetFailedLine}};
}

// A macOS build keeps its words exactly.
TEST(PlatformTerms, MacBuildKeepsItsOwnWords) {
    const std::vector<std::string> expected = {
        "push-to-talk voice dictation for macOS",
        "this Mac",
        "Error: Caps Lock cannot be used as a hotkey because macOS toggles it instead of sending a key release. "
        "Choose another key.",
        "Caps Lock can't be used. macOS switches it on and off, so Parlo never hears you let go.",
        "macOS uses that shortcut for screenshots. Pick another one.",
        "macOS already uses that shortcut. Pick another one.",
        "The macOS audio capture component is unavailable",
        "macOS did not select the requested audio device",
        "Microphone: denied — grant in System Settings → Privacy & Security → Microphone",
        "Accessibility: reset failed; turn Parlo off, then on in System Settings",
    };
    const auto mac = fields(PlatformTerms::of(TargetPlatform::macOS));
    ASSERT_EQ(mac.size(), expected.size());
    for (std::size_t i = 0; i < mac.size(); ++i) EXPECT_EQ(mac[i].second, expected[i]) << mac[i].first;
}

// Linux users are never sent to a Mac's settings; every text still has something to say.
TEST(PlatformTerms, LinuxBuildNamesNoMacThing) {
    const std::regex macWords("macOS|\\bMac\\b|System Settings|Finder|Privacy & Security");
    const auto& linuxTerms = PlatformTerms::of(TargetPlatform::linuxDesktop);
    for (const auto& [name, text] : fields(linuxTerms)) {
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_FALSE(std::regex_search(text, macWords)) << name << ": " << text;
    }
    EXPECT_EQ(&PlatformTerms::current(), &linuxTerms);
    EXPECT_EQ(linuxTerms.accessibilityResetFailedLine,
              "Accessibility: reset failed; turn Parlo off, then on in your desktop's settings");
}

}  // namespace
}  // namespace parlo
