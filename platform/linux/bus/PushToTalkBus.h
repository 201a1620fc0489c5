#pragma once

namespace parlo {

// Where the running application answers `parlo ptt` and `parlo status` on the session bus, under
// its bundle identifier's name: the one statement of the contract both sides speak.
struct PushToTalkBus {
    static constexpr const char* objectPath = "/org/parlo/desktop";
    static constexpr const char* interfaceName = "org.parlo.desktop.PushToTalk";
};

}  // namespace parlo
