/*
 * Hands the user-facing description to std::runtime_error, which what() returns.
 */
#include "config/ConfigDecodeError.h"

namespace parlo {

ConfigDecodeError::ConfigDecodeError(const std::string& description) : std::runtime_error(description) {}

}  // namespace parlo
