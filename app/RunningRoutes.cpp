#include "RunningRoutes.h"

#include "PushToTalkRequest.h"

#include <QCoreApplication>

#include <memory>

namespace parlo::app {

namespace {

std::optional<std::string> answer(const PushToTalkRequest& request) {
    if (request.outcome != PushToTalkRequest::Outcome::done || request.answer.empty()) return std::nullopt;
    return request.answer;
}

}  // namespace

RunningRoutes RunningRoutes::ask() {
    // One application object for both questions: the bus connection is kept between them.
    std::unique_ptr<QCoreApplication> application;
    static int argc = 1;
    static char program[] = "parlo";
    static char* argv[] = {program, nullptr};
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

    const PushToTalkRequest hotkey = PushToTalkRequest::send("HotkeyRoute");
    if (hotkey.outcome == PushToTalkRequest::Outcome::notRunning) return {};
    return {answer(hotkey), answer(PushToTalkRequest::send("PasteRoute"))};
}

}  // namespace parlo::app
