#pragma once

#include "ports/PermissionServices.h"

#include <functional>
#include <memory>

namespace parlo {

// The permission gate's operations as the application controller uses them. system() runs them
// against the given platform services and the version marker in the support directory; tests
// replace single operations.
struct PermissionOperations {
    std::function<bool()> isAccessibilityTrusted;
    // Lets the system show its own Accessibility prompt, where it has one.
    std::function<void()> promptForAccessibility;
    std::function<void()> openAccessibilitySettings;
    std::function<bool()> resetAccessibility;
    std::function<bool()> didUpgrade;
    std::function<void()> recordCurrentVersion;
    // May block the calling thread until the user has answered.
    std::function<void()> ensureMicrophone;

    static PermissionOperations system(std::shared_ptr<PermissionServices> services);
};

}  // namespace parlo
