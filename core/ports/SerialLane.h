#pragma once

#include "ports/MainQueue.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace parlo {

// Tasks that must run one at a time, in order, on a global queue's workers. At most one worker is
// in use at a time, and only while a task runs: a backlog of a hundred tasks is a hundred entries
// in a list, not a hundred threads waiting on a lock.
//
// Threads: async and runApart from any thread. Tasks already queued still run after the lane is
// destroyed.
class SerialLane {
public:
    using Ticket = std::uint64_t;

    explicit SerialLane(std::shared_ptr<GlobalQueue> queue);
    Ticket async(std::function<void()> task);
    // A task still waiting leaves the lane and runs on a worker of its own at once, beside the
    // lane's. False when it has started already.
    bool runApart(Ticket ticket);
    // Tasks queued and not yet started.
    std::size_t pending() const;

private:
    struct Entry {
        Ticket ticket;
        std::function<void()> task;
    };
    struct State {
        std::mutex mutex;
        std::deque<Entry> tasks;
        Ticket nextTicket = 0;
        bool draining = false;
    };
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<GlobalQueue> queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace parlo
