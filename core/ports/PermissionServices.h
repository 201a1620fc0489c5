#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

enum class MicrophoneAuthorization {
    authorized,
    notDetermined,
    denied,  // denied or restricted
};

// The platform's permission services: microphone authorisation, the Accessibility trust test, the
// settings pages and the tool that resets the Accessibility entry.
class PermissionServices {
public:
    virtual ~PermissionServices() = default;

    virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // Asks the user; the completion may run on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

    virtual bool isAccessibilityTrusted() = 0;
    // What keeps Parlo from reaching the keys and the focused application, for people ("add
    // yourself to the input group, or bind parlo ptt in your compositor"); empty when nothing is
    // missing or the platform cannot say more than its settings page does.
    virtual std::string accessibilityMissing() { return {}; }
    // Lets the system show its own Accessibility prompt, where it has one.
    virtual void promptForAccessibility() = 0;

    virtual std::string accessibilitySettingsURL() const = 0;
    // What the welcome's Accessibility step says where the platform asks in its own way (a
    // desktop's consent dialog); empty: the platform's usual sentence.
    virtual std::string accessibilityExplanation() const { return {}; }
    // The label of the welcome's Accessibility button there; empty: the platform's usual one.
    virtual std::string accessibilityAction() const { return {}; }
    virtual std::string microphoneSettingsURL() const = 0;
    // Opens the URL with the desktop's handler; false when that could not be started.
    virtual bool openURL(const std::string& url) = 0;

    // The program and arguments that reset this application's Accessibility entry; absent where
    // the platform has no such tool.
    virtual std::optional<std::vector<std::string>> accessibilityResetCommand() const = 0;
};

}  // namespace parlo
