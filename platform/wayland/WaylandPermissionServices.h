#pragma once

#include <functional>
#include <memory>

#include "ports/PermissionServices.h"

namespace parlo {

// What "trusted" means on Wayland: a hotkey route and a paste route both work. The rest (the
// microphone, settings pages) is the Linux desktop's, handed in.
class WaylandPermissionServices : public PermissionServices {
public:
    WaylandPermissionServices(std::shared_ptr<PermissionServices> desktop, std::function<bool()> hotkeyRouteWorks,
                              std::function<bool()> pasteRouteWorks)
        : desktop_(std::move(desktop)),
          hotkeyRouteWorks_(std::move(hotkeyRouteWorks)),
          pasteRouteWorks_(std::move(pasteRouteWorks)) {}

    MicrophoneAuthorization microphoneAuthorization() override { return desktop_->microphoneAuthorization(); }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override {
        desktop_->requestMicrophoneAccess(std::move(completion));
    }
    bool isAccessibilityTrusted() override { return hotkeyRouteWorks_() && pasteRouteWorks_(); }
    void promptForAccessibility() override {}
    std::string accessibilitySettingsURL() const override { return desktop_->accessibilitySettingsURL(); }
    std::string microphoneSettingsURL() const override { return desktop_->microphoneSettingsURL(); }
    bool openURL(const std::string& url) override { return desktop_->openURL(url); }
    std::optional<std::vector<std::string>> accessibilityResetCommand() const override { return std::nullopt; }

private:
    std::shared_ptr<PermissionServices> desktop_;
    std::function<bool()> hotkeyRouteWorks_;
    std::function<bool()> pasteRouteWorks_;
};

}  // namespace parlo
