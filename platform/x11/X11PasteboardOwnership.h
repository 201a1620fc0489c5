#pragma once

#include "ports/MainQueue.h"
#include "ports/PasteboardOwnership.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace parlo {

// Asks for the CLIPBOARD (and PRIMARY) text from a connection of its own, as a pasting
// application would, until the answer is the text just written: then the X server has made the
// new owner effective and the owner (this process's main loop) answers requests. Refusals and
// older contents are asked again every few milliseconds until the deadline. The connection is
// polled from the main queue, so the main loop keeps serving the clipboard meanwhile. Main thread.
//
// An application that re-reads the clipboard's type list after every change (GNOME Terminal
// enables its paste action only from that answer) drops a paste keystroke that arrives before it
// has done so, which happens whenever it is busy when the clipboard changes. For such a focused
// window the answer also waits until the type list has been asked for and the asking has stopped.
class X11PasteboardOwnership : public PasteboardOwnership {
public:
    static constexpr double defaultDeadlineSeconds = 2.0;
    // How long the type-list requests must have stopped before the keystroke may go.
    static constexpr double typeListQuietSeconds = 0.1;
    // How many requests for the type list the owner has answered so far for the X client whose
    // resource ids are (base, mask).
    using TypeListRequests = std::function<std::uint64_t(std::uint32_t base, std::uint32_t mask)>;
    // Calls its argument once, on the main thread, at the next request for the selections' contents
    // (anything but the type list) the owner receives from any client, before it is answered.
    using DataRequested = std::function<void(std::function<void()> requested)>;

    // Opens the display named by DISPLAY; without one every answer is false. Without
    // `typeListRequests` the answer never waits for the focused window's type-list requests; without
    // `dataRequested` nothing waits for the text to be fetched.
    explicit X11PasteboardOwnership(std::shared_ptr<MainQueue> mainQueue,
                                    double deadlineSeconds = defaultDeadlineSeconds,
                                    TypeListRequests typeListRequests = {}, DataRequested dataRequested = {});
    ~X11PasteboardOwnership() override;
    X11PasteboardOwnership(const X11PasteboardOwnership&) = delete;
    X11PasteboardOwnership& operator=(const X11PasteboardOwnership&) = delete;

    void whenServing(const std::string& text, bool alsoSelection, Done done) override;
    // The owner's next data request is the fetch; `then` runs once its answer has gone.
    void whenFetched(double seconds, Fetched then) override;

private:
    struct Connection;
    struct Request;
    static void step(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Request>& request);
    static void settle(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Request>& request);

    std::shared_ptr<MainQueue> mainQueue_;
    double deadlineSeconds_;
    TypeListRequests typeListRequests_;
    DataRequested dataRequested_;
    std::shared_ptr<Connection> connection_;
};

}  // namespace parlo
