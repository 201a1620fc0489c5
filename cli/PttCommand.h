#pragma once

#include <optional>
#include <string>

namespace parlo::cli {

// `parlo ptt press|release|toggle`: the hotkey pressed through a desktop's own key bindings.
// Returns the exit status: 0 once the running copy took it, 1 otherwise.
int cmdPtt(const std::optional<std::string>& action);

std::string pttHelpText();

}  // namespace parlo::cli
