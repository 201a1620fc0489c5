/*
 * Loads the configuration on every call and prints its hotkey summary.
 */
#include "GetHotkeyCommand.h"

#include "Console.h"
#include "config/Config.h"

namespace parlo::cli {

void cmdGetHotkey() { printLine("Current hotkey: " + Config::load().hotkeySummary()); }

}  // namespace parlo::cli
