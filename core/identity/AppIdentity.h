#pragma once

#include <filesystem>
#include <string_view>

namespace parlo {

// The names and the per-user place that every part of the application agrees on.
struct AppIdentity {
    static constexpr std::string_view name = "Parlo";
    static constexpr std::string_view executableName = "parlo";
    static constexpr std::string_view bundleIdentifier = "org.parlo.desktop";
    static constexpr std::string_view predecessorBundleIdentifier = "org.parlo.legacy.voice";
    // The push-to-talk shortcut as a desktop's shortcut settings list it.
    static constexpr std::string_view pushToTalkShortcutName = "Parlo: push to talk";

    // $XDG_DATA_HOME/Parlo, or ~/.local/share/Parlo when XDG_DATA_HOME is unset, empty or relative.
    // Read from the environment on every call; creates nothing.
    static std::filesystem::path supportDirectory();

    // supportDirectory(), created when missing (parents included). The directory itself is made
    // private (0700) because it holds voice recordings; an existing one keeps its mode.
    // Throws std::system_error whose what() names the directory and the reason.
    static std::filesystem::path createSupportDirectory();
};

}  // namespace parlo
