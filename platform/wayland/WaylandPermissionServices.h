#pragma once

#include <cstdlib>
#include <functional>
#include <memory>

#include "identity/ConsentWording.h"
#include "identity/PlatformTerms.h"
#include "ports/PermissionServices.h"
#include "ports/RouteStatus.h"

namespace parlo {

// What "trusted" means on Wayland: a hotkey route and a paste route both work; what is missing is
// said in the routes' own words. The rest (the microphone, settings pages) is the Linux desktop's,
// handed in. Where the paste keys need the desktop's consent (the RemoteDesktop portal), asking for
// Accessibility asks for that consent: the desktop shows its own dialog, and there is no settings
// page to open.
class WaylandPermissionServices : public PermissionServices {
public:
    WaylandPermissionServices(std::shared_ptr<PermissionServices> desktop, std::shared_ptr<RouteReport> routes,
                              std::function<void()> askForConsent = {})
        : desktop_(std::move(desktop)), routes_(std::move(routes)), askForConsent_(std::move(askForConsent)) {}

    MicrophoneAuthorization microphoneAuthorization() override { return desktop_->microphoneAuthorization(); }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override {
        desktop_->requestMicrophoneAccess(std::move(completion));
    }
    bool isAccessibilityTrusted() override { return routes_->hotkeyRoute().works() && routes_->pasteRoute().works(); }
    std::string accessibilityMissing() override {
        std::string missing;
        for (const RouteStatus& route : {routes_->hotkeyRoute(), routes_->pasteRoute()})
            if (!route.works()) missing += (missing.empty() ? "" : "; ") + route.missing;
        return missing;
    }
    void promptForAccessibility() override {
        if (askForConsent_) askForConsent_();
    }
    std::string accessibilitySettingsURL() const override {
        return askForConsent_ ? std::string() : desktop_->accessibilitySettingsURL();
    }
    std::string accessibilityExplanation() const override {
        return askForConsent_ ? ConsentWording::explanation(std::getenv("XDG_CURRENT_DESKTOP")) : std::string();
    }
    std::string accessibilityAction() const override {
        return askForConsent_ ? PlatformTerms::current().askForConsent : std::string();
    }
    std::string microphoneSettingsURL() const override { return desktop_->microphoneSettingsURL(); }
    bool openURL(const std::string& url) override { return !url.empty() && desktop_->openURL(url); }
    std::optional<std::vector<std::string>> accessibilityResetCommand() const override { return std::nullopt; }

private:
    std::shared_ptr<PermissionServices> desktop_;
    std::shared_ptr<RouteReport> routes_;
    std::function<void()> askForConsent_;
};

}  // namespace parlo
