#pragma once

#include "ports/PermissionServices.h"

#include <memory>
#include <string>

namespace parlo {

class X11Connection;

// Permissions as a Linux desktop has them. The microphone is allowed when the sound server accepts
// a record stream; Accessibility is trusted when the X display offers XInput2 and XTEST (there is
// no per-application grant, and nothing to reset). Settings pages open through xdg-open.
class LinuxPermissionServices : public PermissionServices {
public:
    // `helpURL` is opened for both settings pages; empty: defaultHelpURL(). `display` answers the
    // Accessibility question; none: a connection of its own for each question.
    explicit LinuxPermissionServices(std::string helpURL = {}, std::shared_ptr<X11Connection> display = nullptr);

    MicrophoneAuthorization microphoneAuthorization() override;
    // There is no prompt: the answer is the current state, given at once.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    bool isAccessibilityTrusted() override;
    void promptForAccessibility() override {}
    std::string accessibilitySettingsURL() const override { return helpURL_; }
    std::string microphoneSettingsURL() const override { return helpURL_; }
    // Runs xdg-open with the URL as its only argument, no shell; the child is reaped in the
    // background. Refuses what could read as an option.
    bool openURL(const std::string& url) override;
    std::optional<std::vector<std::string>> accessibilityResetCommand() const override {
        return std::nullopt;
    }

    // The server named by PULSE_SERVER (or the default) accepts a record stream within the limit.
    static bool soundServerAcceptsRecording(int timeoutMilliseconds = 3000);
    // The display named by DISPLAY is reachable and has XInput 2 and XTEST.
    static bool displayHasInputExtensions();
    // The installed README (or the sources' one), else the project's web page; empty when neither.
    static std::string defaultHelpURL();

private:
    std::string helpURL_;
    std::shared_ptr<X11Connection> display_;
};

}  // namespace parlo
