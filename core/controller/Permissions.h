#pragma once

#include "ports/PermissionServices.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace parlo {

// The microphone and Accessibility permissions, and the version marker that tells whether the
// application was upgraded since Accessibility was last granted. Stateless; the platform side is
// handed in, and without it the operations behave as when the platform call fails.
class Permissions {
public:
    // Blocks the calling thread until the user has answered a pending request. Never fails.
    static void ensureMicrophone(const std::shared_ptr<PermissionServices>& services);
    static void openAccessibilitySettings(const std::shared_ptr<PermissionServices>& services);
    // True when the platform's reset tool ran and exited with status 0. Blocks until it exits.
    static bool resetAccessibility(const std::shared_ptr<PermissionServices>& services);

    static bool didUpgrade(const std::filesystem::path& versionFile, std::string_view currentVersion);
    // Throws std::system_error whose what() describes the failure.
    static void recordCurrentVersion(const std::filesystem::path& file, std::string_view version);
    // The marker file and the running version; failures are printed, not thrown.
    static void recordCurrentVersion();

    // ".last-version" in the support directory.
    static std::filesystem::path versionFile();
};

}  // namespace parlo
