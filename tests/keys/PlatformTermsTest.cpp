/*
 * Checks the per-platform text tables returned by PlatformTerms::of. Every field of each table
 * must be non-empty and free of the other system's words, the Linux table must be the one
 * current() returns, and the two platforms must get distinct tables. fields() is the one list both
 * checks walk, so a field added to PlatformTerms goes unchecked until it is listed there too.
 */
#include "identity/PlatformTerms.h"

#include <gtest/gtest.h>

#include <regex>

namespace parlo {
namespace {

// Pairs each text with its field name so a failure says which string is empty or names the other
// system.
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
            {"consentExplanation", t.consentExplanation},
            {"askForConsent", t.askForConsent},
            {"shortcutSuggestion", t.shortcutSuggestion},
            {"hotkeyTakenHelp", t.hotkeyTakenHelp},
            {"whereParloLives", t.whereParloLives}};
}

// Every text of a build has something to say, and none sends the user to the other system's places.
void expectOnlyItsOwnSystem(const PlatformTerms& terms, const std::regex& otherSystem) {
    for (const auto& [name, text] : fields(terms)) {
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_FALSE(std::regex_search(text, otherSystem)) << name << ": " << text;
    }
}

// Linux users are never sent to a Mac's settings.
TEST(PlatformTerms, LinuxBuildNamesNoMacThing) {
    const auto& linuxTerms = PlatformTerms::of(TargetPlatform::linuxDesktop);
    // \b keeps Mac to whole words, so a text containing machine or Macro still passes; each
    // alternative matches anywhere in the text.
    expectOnlyItsOwnSystem(linuxTerms, std::regex("macOS|\\bMac\\b|System Settings|Finder|Privacy & Security"));
    // Comparing addresses shows that current() hands back this very Linux table.
    EXPECT_EQ(&PlatformTerms::current(), &linuxTerms);
    EXPECT_EQ(linuxTerms.accessibilityResetFailedLine,
              "Accessibility: reset failed; turn Parlo off, then on in your desktop's settings");
}

// The macOS table stays for a macOS backend, and it speaks of the Mac alone.
TEST(PlatformTerms, MacBuildNamesNoLinuxThing) {
    const auto& macTerms = PlatformTerms::of(TargetPlatform::macOS);
    // Linux wording such as panel and your desktop must not appear in the Mac table.
    expectOnlyItsOwnSystem(macTerms, std::regex("Linux|X11|sound server|your desktop|panel"));
    EXPECT_NE(&macTerms, &PlatformTerms::of(TargetPlatform::linuxDesktop));
}

}  // namespace
}  // namespace parlo
