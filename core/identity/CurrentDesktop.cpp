/*
 * Tests whether a colon-separated desktop list contains a name as one whole, case-sensitive entry:
 * "ubuntu:GNOME" names "GNOME" but not "gnome".
 */
#include "identity/CurrentDesktop.h"

#include <sstream>

namespace parlo {

bool CurrentDesktop::names(const char* currentDesktop, const std::string& name) {
    if (!currentDesktop) return false;
    std::istringstream list(currentDesktop);
    for (std::string listed; std::getline(list, listed, ':');)
        if (listed == name) return true;
    return false;
}

}  // namespace parlo
