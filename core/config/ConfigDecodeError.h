#pragma once

#include <stdexcept>
#include <string>

namespace parlo {

// The configuration bytes do not form a valid configuration. what() says what is wrong and where,
// in words the user can act on.
class ConfigDecodeError : public std::runtime_error {
public:
    explicit ConfigDecodeError(const std::string& description);
};

}  // namespace parlo
