/*
 * Holds two fixed sets of user-visible platform wording, one for macOS and one for Linux desktops,
 * and returns the one asked for. Each set is filled by a builder that gives every field through
 * designated initializers in the struct's declaration order. of() builds both sets once, on its
 * first call, in function-local statics. It returns references that stay valid for the rest of the
 * process.
 */
#include "identity/PlatformTerms.h"

#include "identity/AppIdentity.h"

namespace parlo {

namespace {

// The application name as a std::string so it can be joined with + into the texts. It is a
// namespace-scope object, so the builders rely on it being constructed before their first call.
const std::string app(AppIdentity::name);

// Designated initializers must follow PlatformTerms' declaration order. A field left out would be
// an empty string, and every field is given here.
PlatformTerms macTerms() {
    // consentExplanation repeats accessibilityExplanation word for word, and askForConsent matches
    // openSystemSettings, so on macOS both welcome steps send the user to System Settings.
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
        .sameAsThisComputer = "Same as this Mac",
        .alreadyOnThisComputer = "Already on this Mac.",
        .loginProblem = "macOS would not change this. Open System Settings, General, Login Items to set it there.",
        .openSystemSettings = "Open System Settings",
        .voiceStaysHere = "Your voice is turned into text on this Mac. It is not sent anywhere.",
        .microphoneTurnedOff = "The microphone is turned off for " + app +
                               ". Turn it on in System Settings, and this window will move on.",
        .accessibilityExplanation = "macOS asks you to switch this on yourself. In System Settings, find " + app +
                                    " in the Accessibility list and turn it on.",
        // The Mac's own prompt sends the user to System Settings like the usual step.
        .consentExplanation = "macOS asks you to switch this on yourself. In System Settings, find " + app +
                              " in the Accessibility list and turn it on.",
        .askForConsent = "Open System Settings",
        .shortcutSuggestion = "This is the key you hold while you speak. The Globe key at the bottom left of "
                              "your keyboard works well.",
        .hotkeyTakenHelp = "If holding Globe opens the emoji picker, open System Settings, Keyboard, and set "
                           "\"Press Globe key to\" to \"Do Nothing\".",
        .whereParloLives = app + " lives in the menu bar at the top of your screen and starts when you log in.",
    };
}

// On Linux the sound server stands where macOS stands for audio, and the desktop's own settings
// stand for System Settings.
PlatformTerms linuxTerms() {
    // openSystemSettings reads "Show What to Do" because no single settings application is named.
    // consentExplanation is one fixed GNOME-style text, unlike ConsentWording::explanation, which
    // chooses per desktop.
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
        .sameAsThisComputer = "Same as this computer",
        .alreadyOnThisComputer = "Already on this computer.",
        .loginProblem = "Your desktop would not change this. Add " + app +
                        " to your desktop's startup applications to set it there.",
        .openSystemSettings = "Show What to Do",
        .voiceStaysHere = "Your voice is turned into text on this computer. It is not sent anywhere.",
        .microphoneTurnedOff = "The sound server does not let " + app +
                               " record. Once it does, this window will move on.",
        .accessibilityExplanation = app + " needs to see and send key presses, which an X11 session allows. "
                                    "Your session does not offer that yet.",
        // GNOME and KDE let an application press keys in other windows only through their
        // RemoteDesktop portal, after the user allowed it in the desktop's dialog.
        .consentExplanation = "Your desktop lets an application press keys in other windows only with your "
                              "consent, and " + app + " pastes what you say by pressing Ctrl+V for you. So your "
                              "desktop asks whether " + app + " may control your keyboard (\"Remote desktop\": "
                              "tick \"Allow remote interaction\", then Share). " + app + " presses only the paste "
                              "keys, only after you dictate.",
        .askForConsent = "Ask the Desktop…",
        .shortcutSuggestion = "This is the key you hold while you speak. Right Ctrl on its own works well.",
        .hotkeyTakenHelp = "If your desktop also reacts to the key, pick another one in Parlo's Settings, or "
                           "turn that shortcut off in your desktop's keyboard settings.",
        .whereParloLives = app + " lives in the tray of your panel and starts when you log in.",
    };
}

}  // namespace

// Function-local statics are initialized once even when first calls race. Both sets are built on
// the first call, whichever platform is asked for.
const PlatformTerms& PlatformTerms::of(TargetPlatform platform) {
    static const PlatformTerms mac = macTerms();
    static const PlatformTerms linuxDesktop = linuxTerms();
    // Anything other than macOS, that is linuxDesktop, gets the Linux wording.
    return platform == TargetPlatform::macOS ? mac : linuxDesktop;
}

}  // namespace parlo
