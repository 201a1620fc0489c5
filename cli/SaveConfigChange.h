#pragma once

#include "config/Config.h"

#include <functional>

namespace parlo::cli {

// A configuration command's change: loaded, changed and saved under the configuration lock
// (Config::update). On failure prints "Error saving config: " and the reason and returns false.
bool saveConfigChange(const std::function<void(Config&)>& change);

}  // namespace parlo::cli
