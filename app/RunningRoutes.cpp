/*
 * Asks the running copy for its hotkey route, then for its paste route.
 */
#include "RunningRoutes.h"

#include "linux/bus/PushToTalkCall.h"

namespace parlo::app {

namespace {

std::optional<std::string> answer(const PushToTalkCall& call) {
    // A failed call, or an empty answer, leaves the route absent.
    if (call.outcome != PushToTalkCall::Outcome::done || call.answer.empty()) return std::nullopt;
    return call.answer;
}

}  // namespace

RunningRoutes RunningRoutes::ask() {
    const PushToTalkCall hotkey = PushToTalkCall::send("HotkeyRoute");
    // When no copy answers the first question, the second is not sent and both routes stay absent.
    if (hotkey.outcome == PushToTalkCall::Outcome::notRunning) return {};
    return {answer(hotkey), answer(PushToTalkCall::send("PasteRoute"))};
}

}  // namespace parlo::app
