/*
 * Holds the user-facing sentences that differ between macOS and Linux, so callers take the right
 * set from PlatformTerms::of instead of branching themselves. Each set is built once, on first
 * use, into a function-local static, and the returned reference stays valid for the rest of the
 * program. Both sets splice in the application's name where a sentence mentions it.
 */
#include "config/PlatformTerms.h"

#include "config/AppIdentity.h"

namespace parlo {

namespace {

// A std::string copy of the name, so it can be joined with + into the sentences below.
const std::string app(AppIdentity::name);

PlatformTerms macTerms() {
    return {
        .usageTagline = "push-to-talk voice dictation for macOS",
        .thisComputer = "this Mac",
        .capsLockHotkeyError = "Error: Caps Lock cannot be used as a hotkey because macOS toggles it instead of "
                               "sending a key release. Choose another key.",
        .capsLockShortcut =
            "Caps Lock can't be used. macOS switches it on and off, so " + app + " never hears you let go.",
        .screenshotShortcut = "macOS uses that shortcut for screenshots. Pick another one.",
        .reservedShortcut = "macOS already uses that shortcut. Pick another one.",
        .audioComponentUnavailable = "The macOS audio capture component is unavailable",
        .audioDeviceNotSelected = "macOS did not select the requested audio device",
        .microphoneDeniedLine = "Microphone: denied — grant in System Settings → Privacy & Security → Microphone",
        .accessibilityResetFailedLine =
            "Accessibility: reset failed; turn " + app + " off, then on in System Settings",
    };
}

// On Linux the sound server stands where macOS stands for audio, and the desktop's own settings
// stand for System Settings.
PlatformTerms linuxTerms() {
    // Designated initialisers must follow PlatformTerms' member order, as in macTerms; a member
    // left out falls back to its default instead of a sentence.
    return {
        .usageTagline = "push-to-talk voice dictation for Linux",
        .thisComputer = "this computer",
        .capsLockHotkeyError = "Error: Caps Lock cannot be used as a hotkey because Linux toggles it instead of "
                               "sending a key release. Choose another key.",
        .capsLockShortcut =
            "Caps Lock can't be used. Linux switches it on and off, so " + app + " never hears you let go.",
        .screenshotShortcut = "Your desktop uses that shortcut for screenshots. Pick another one.",
        .reservedShortcut = "Applications already use that shortcut. Pick another one.",
        .audioComponentUnavailable = "The sound server's audio capture component is unavailable",
        .audioDeviceNotSelected = "The sound server did not select the requested audio device",
        .microphoneDeniedLine = "Microphone: denied — grant in your desktop's settings → Privacy → Microphone",
        .accessibilityResetFailedLine =
            "Accessibility: reset failed; turn " + app + " off, then on in your desktop's settings",
    };
}

}  // namespace

// Any platform other than macOS gets the Linux sentences. C++ initialises each function-local
// static once, on the first call, even when several threads call at the same time.
const PlatformTerms& PlatformTerms::of(TargetPlatform platform) {
    static const PlatformTerms mac = macTerms();
    static const PlatformTerms linuxDesktop = linuxTerms();
    return platform == TargetPlatform::macOS ? mac : linuxDesktop;
}

}  // namespace parlo
