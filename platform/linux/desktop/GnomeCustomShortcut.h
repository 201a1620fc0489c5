#pragma once

#include "keys/HotkeyConfig.h"
#include "windows/CustomShortcut.h"

#include <string>

namespace parlo {

// Parlo's entry among GNOME's custom keyboard shortcuts, in the settings daemon's own media-keys
// schema, so it stays visible and editable in GNOME Settings. The user's other shortcuts are kept.
class GnomeCustomShortcut {
public:
    static constexpr const char* schema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/parlo/";

    // Whether the settings daemon's schemas are installed.
    static bool available();
    // Adds the entry running this program (by its absolute path) with `ptt toggle`, or refreshes
    // its command; a key the user has given it since is kept.
    static CustomShortcut::Outcome create(const HotkeyConfig& hotkey);
    // The hotkey as a GNOME accelerator ("<Control>F8"); "F5" where it cannot be one.
    static std::string acceleratorOf(const HotkeyConfig& hotkey);
};

}  // namespace parlo
