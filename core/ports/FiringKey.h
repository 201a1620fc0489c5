#pragma once

#include <string>

namespace parlo {

// The key that starts a take as the windows and the menu name it: Parlo's own setting where Parlo
// reads the key, else the desktop's or the compositor's key, or none yet and what to do.
struct FiringKey {
    std::string key;      // "F5"; empty: no key starts a take yet
    std::string missing;  // beside an empty key, a clause: "bind a key to parlo ptt (see parlo ptt --help)"

    bool fires() const { return !key.empty(); }
    friend bool operator==(const FiringKey&, const FiringKey&) = default;
};

}  // namespace parlo
