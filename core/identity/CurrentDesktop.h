#pragma once

#include <string>

namespace parlo {

// The session's desktop as XDG_CURRENT_DESKTOP names it: colon-separated names, most specific first.
struct CurrentDesktop {
    // Whether `currentDesktop` (null: not known) lists `name`.
    static bool names(const char* currentDesktop, const std::string& name);
};

}  // namespace parlo
