#pragma once

#include <string>

namespace parlo::cli {

// `parlo set-language <code>`: accepts only exact catalogue codes. Returns the exit status.
int cmdSetLanguage(const std::string& code);

}  // namespace parlo::cli
