#pragma once

#include "ports/MainQueue.h"
#include "ports/PasteboardOwnership.h"

#include <memory>

namespace parlo {

// Asks for the CLIPBOARD (and PRIMARY) text from a connection of its own, as a pasting
// application would, until the answer is the text just written: then the X server has made the
// new owner effective and the owner (this process's main loop) answers requests. Refusals and
// older contents are asked again every few milliseconds until the deadline. The connection is
// polled from the main queue, so the main loop keeps serving the clipboard meanwhile. Main thread.
class X11PasteboardOwnership : public PasteboardOwnership {
public:
    static constexpr double defaultDeadlineSeconds = 2.0;

    // Opens the display named by DISPLAY; without one every answer is false.
    explicit X11PasteboardOwnership(std::shared_ptr<MainQueue> mainQueue,
                                    double deadlineSeconds = defaultDeadlineSeconds);
    ~X11PasteboardOwnership() override;
    X11PasteboardOwnership(const X11PasteboardOwnership&) = delete;
    X11PasteboardOwnership& operator=(const X11PasteboardOwnership&) = delete;

    void whenServing(const std::string& text, bool alsoSelection, Done done) override;

private:
    struct Connection;
    struct Request;
    static void step(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Request>& request);

    std::shared_ptr<MainQueue> mainQueue_;
    double deadlineSeconds_;
    std::shared_ptr<Connection> connection_;
};

}  // namespace parlo
