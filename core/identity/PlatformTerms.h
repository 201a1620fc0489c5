#pragma once

#include "identity/TargetPlatform.h"

#include <string>

namespace parlo {

// Every user-visible text that names the operating system, the computer or its settings, so a
// macOS build keeps its own words and a Linux build reads in its terms with the same meaning.
// Immutable once built; safe from any thread.
struct PlatformTerms {
    std::string usageTagline;       // the usage line after "Parlo 0.1.0: "
    std::string thisComputer;       // this computer as the platform calls it, inside sentences
    std::string capsLockHotkeyError;     // set-hotkey's refusal of Caps Lock
    std::string capsLockShortcut;        // the shortcut rules' refusal of Caps Lock
    std::string screenshotShortcut;      // a shortcut the desktop takes for screenshots
    std::string reservedShortcut;        // a shortcut the system or its applications already use
    std::string audioComponentUnavailable;  // audio error 1
    std::string audioDeviceNotSelected;     // audio error 3
    std::string microphoneDeniedLine;
    std::string accessibilityResetFailedLine;  // printed at setup when a stale entry stays
    // The settings and welcome windows.
    std::string sameAsThisComputer;         // the system-default microphone choice
    std::string alreadyOnThisComputer;      // the accuracy note when the model file is present
    std::string loginProblem;               // start at login could not be changed
    std::string openSystemSettings;         // the welcome's button that sends the user elsewhere
    std::string voiceStaysHere;             // the welcome's privacy line
    std::string microphoneTurnedOff;        // the welcome's microphone step after a refusal
    std::string accessibilityExplanation;   // the welcome's accessibility step
    // The same step where the desktop asks for its own consent in a dialog of its own: what the
    // dialog will ask and why, and the button that brings it up.
    std::string consentExplanation;
    std::string askForConsent;
    std::string shortcutSuggestion;         // the welcome's shortcut step
    std::string hotkeyTakenHelp;            // the welcome's help when nothing appeared
    std::string whereParloLives;            // the welcome's closing line

    static const PlatformTerms& of(TargetPlatform platform);
    static const PlatformTerms& current() { return of(buildPlatform); }
};

}  // namespace parlo
