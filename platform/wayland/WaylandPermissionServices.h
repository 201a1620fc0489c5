#pragma once

#include <functional>
#include <memory>

#include "ports/PermissionServices.h"

namespace parlo {

// What "trusted" means on Wayland: a hotkey route and a paste route both work. The rest (the
// microphone, settings pages) is the Linux desktop's, handed in. Where the paste keys need the
// desktop's consent (the RemoteDesktop portal), asking for Accessibility asks for that consent: the
// desktop shows its own dialog, and there is no settings page to open.
class WaylandPermissionServices : public PermissionServices {
public:
    WaylandPermissionServices(std::shared_ptr<PermissionServices> desktop, std::function<bool()> hotkeyRouteWorks,
                              std::function<bool()> pasteRouteWorks, std::function<void()> askForConsent = {})
        : desktop_(std::move(desktop)),
          hotkeyRouteWorks_(std::move(hotkeyRouteWorks)),
          pasteRouteWorks_(std::move(pasteRouteWorks)),
          askForConsent_(std::move(askForConsent)) {}

    MicrophoneAuthorization microphoneAuthorization() override { return desktop_->microphoneAuthorization(); }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override {
        desktop_->requestMicrophoneAccess(std::move(completion));
    }
    bool isAccessibilityTrusted() override { return hotkeyRouteWorks_() && pasteRouteWorks_(); }
    void promptForAccessibility() override {
        if (askForConsent_) askForConsent_();
    }
    std::string accessibilitySettingsURL() const override {
        return askForConsent_ ? std::string() : desktop_->accessibilitySettingsURL();
    }
    std::string microphoneSettingsURL() const override { return desktop_->microphoneSettingsURL(); }
    bool openURL(const std::string& url) override { return !url.empty() && desktop_->openURL(url); }
    std::optional<std::vector<std::string>> accessibilityResetCommand() const override { return std::nullopt; }

private:
    std::shared_ptr<PermissionServices> desktop_;
    std::function<bool()> hotkeyRouteWorks_;
    std::function<bool()> pasteRouteWorks_;
    std::function<void()> askForConsent_;
};

}  // namespace parlo
