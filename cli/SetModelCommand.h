#pragma once

#include <string>

namespace parlo::cli {

// `parlo set-model <size>`: accepts only exact catalogue names (no aliases); keeps any modelPath.
// Returns the exit status.
int cmdSetModel(const std::string& size);

}  // namespace parlo::cli
