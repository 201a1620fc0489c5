#pragma once

namespace parlo::cli {

// `parlo get-hotkey`: prints every configured hotkey on one line.
void cmdGetHotkey();

}  // namespace parlo::cli
