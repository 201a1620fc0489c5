#pragma once

#include <string>
#include <string_view>

namespace parlo::cli {

// `parlo set-hotkey <key>`: replaces every configured hotkey by this one. Returns the exit status.
int cmdSetHotkey(const std::string& key);

// True when any "+"-separated part of the text, lower-cased and trimmed of blanks, is "capslock".
bool namesCapsLock(std::string_view key);

}  // namespace parlo::cli
