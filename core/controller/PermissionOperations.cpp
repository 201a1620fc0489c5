#include "controller/PermissionOperations.h"

#include "config/BuildInfo.h"
#include "controller/Permissions.h"

namespace parlo {

PermissionOperations PermissionOperations::system(std::shared_ptr<PermissionServices> services) {
    return {
        .isAccessibilityTrusted = [services] { return services && services->isAccessibilityTrusted(); },
        .promptForAccessibility = [services] {
            if (services) services->promptForAccessibility();
        },
        .openAccessibilitySettings = [] { Permissions::openAccessibilitySettings(); },
        .resetAccessibility = [] { return Permissions::resetAccessibility(); },
        .didUpgrade = [] { return Permissions::didUpgrade(Permissions::versionFile(), BuildInfo::version); },
        .recordCurrentVersion = [] { Permissions::recordCurrentVersion(); },
        .ensureMicrophone = [] { Permissions::ensureMicrophone(); },
    };
}

}  // namespace parlo
