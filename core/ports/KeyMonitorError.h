#pragma once

#include <stdexcept>
#include <string>

namespace parlo {

// The keyboard cannot be watched (no display, a display without the needed extension).
class KeyMonitorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace parlo
