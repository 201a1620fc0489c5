#pragma once

#include <string>

#include "linux/bus/PushToTalkBus.h"

namespace parlo {

// One call to the running application's push-to-talk object on the session bus (the object
// PushToTalkBusService exports): a key event, or one of `parlo status`'s questions. Speaks the bus
// through libdbus only: a compositor runs `parlo ptt` at every press and release, and what its start
// costs the user waits for; and no bus thread outlives the call to race the process's end.
struct PushToTalkCall {
    enum class Outcome { done, notRunning, failed };
    Outcome outcome = Outcome::failed;
    std::string error;  // the bus's words when it failed otherwise
    std::string answer;  // the text the copy answered with, for a method that answers one

    // `method` is Press, Release, Toggle, HotkeyRoute or PasteRoute. Blocks for at most a few seconds.
    static PushToTalkCall send(const char* method);
};

}  // namespace parlo
