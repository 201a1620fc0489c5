#pragma once

#include <string>

namespace parlo {

// One key event for the running application's push-to-talk object on the session bus (the object
// PushToTalkBusService exports). Speaks the bus through libdbus only: a compositor runs `parlo ptt`
// at every press and release, and what its start costs the user waits for.
struct PushToTalkCall {
    enum class Outcome { done, notRunning, failed };
    Outcome outcome = Outcome::failed;
    std::string error;  // the bus's words when it failed otherwise

    static constexpr const char* objectPath = "/org/parlo/desktop";
    static constexpr const char* interfaceName = "org.parlo.desktop.PushToTalk";

    // `method` is Press, Release or Toggle. Blocks for at most a few seconds.
    static PushToTalkCall send(const char* method);
};

}  // namespace parlo
