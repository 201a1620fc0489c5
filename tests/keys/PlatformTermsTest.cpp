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
            {"accessibilityResetFailedLine", t.accessibilityResetFailedLine},
            {"sameAsThisComputer", t.sameAsThisComputer},
            {"alreadyOnThisComputer", t.alreadyOnThisComputer},
            {"loginProblem", t.loginProblem},
            {"openSystemSettings", t.openSystemSettings},
            {"voiceStaysHere", t.voiceStaysHere},
            {"microphoneTurnedOff", t.microphoneTurnedOff},
            {"accessibilityExplanation", t.accessibilityExplanation},
            {"shortcutSuggestion", t.shortcutSuggestion},
            {"hotkeyTakenHelp", t.hotkeyTakenHelp},
            {"whereParloLives", t.whereParloLives}};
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
        "Same as this Mac",
        "Already on this Mac.",
        "macOS would not change this. Open System Settings, General, Login Items to set it there.",
        "Open System Settings",
        "Your voice is turned into text on this Mac. It is not sent anywhere.",
        "The microphone is turned off for Parlo. Turn it on in System Settings, and this window will move on.",
        "macOS asks you to switch this on yourself. In System Settings, find Parlo in the Accessibility list and "
        "turn it on.",
        "This is the key you hold while you speak. The Globe key at the bottom left of your keyboard works well.",
        "If holding Globe opens the emoji picker, open System Settings, Keyboard, and set \"Press Globe key to\" to "
        "\"Do Nothing\".",
        "Parlo lives in the menu bar at the top of your screen and starts when you log in.",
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
