/*
 * Builds the permission operations from the platform services. Each lambda that needs the services
 * captures the shared pointer, so the operations keep the services alive. With a null pointer,
 * those operations report untrusted or false, or do nothing.
 */
#include "controller/PermissionOperations.h"

#include "identity/BuildInfo.h"
#include "controller/Permissions.h"

namespace parlo {

PermissionOperations PermissionOperations::system(std::shared_ptr<PermissionServices> services) {
    return {
        .isAccessibilityTrusted = [services] { return services && services->isAccessibilityTrusted(); },
        .promptForAccessibility = [services] {
            if (services) services->promptForAccessibility();
        },
        .openAccessibilitySettings = [services] { Permissions::openAccessibilitySettings(services); },
        .resetAccessibility = [services] { return Permissions::resetAccessibility(services); },
        .didUpgrade = [] { return Permissions::didUpgrade(Permissions::versionFile(), BuildInfo::version); },
        .recordCurrentVersion = [] { Permissions::recordCurrentVersion(); },
        .ensureMicrophone = [services] { Permissions::ensureMicrophone(services); },
    };
}

}  // namespace parlo
