#pragma once

#include "keys/HotkeyConfig.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parlo::cli {

// `parlo set-hotkey <key>`: replaces every configured hotkey by this one. Returns the exit status.
// `warning` says what this session could not do with the new hotkey; the hotkey is saved all the same.
// `runningHotkeyRoute` is the running copy's hotkey route (absent: none answers): where the desktop's
// shortcut serves the key, the new setting does not change it, and the user is told where to.
int cmdSetHotkey(const std::string& key,
                 const std::function<std::optional<std::string>(const HotkeyConfig&)>& warning = {},
                 const std::function<std::optional<std::string>()>& runningHotkeyRoute = {});

// True when any "+"-separated part of the text, lower-cased and trimmed of blanks, is "capslock".
bool namesCapsLock(std::string_view key);

}  // namespace parlo::cli
