#pragma once

#include <string>

namespace parlo::app {

// One `parlo ptt` request to the running application over the session bus.
struct PushToTalkRequest {
    enum class Outcome { done, notRunning, failed };
    Outcome outcome = Outcome::failed;
    std::string error;  // the bus's words when it failed otherwise
    std::string answer;  // the text the running copy answered with, for a method that answers one

    // `method` is Press, Release, Toggle or HotkeyRoute. Blocks for at most a few seconds.
    static PushToTalkRequest send(const std::string& method);
};

}  // namespace parlo::app
