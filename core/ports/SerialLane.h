#pragma once

#include "ports/MainQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace parlo {

// Tasks that must run one at a time, in order, on a global queue's workers. At most one worker is
// in use at a time, and only while a task runs: a backlog of a hundred tasks is a hundred entries
// in a list, not a hundred threads waiting on a lock.
//
// Threads: async from any thread. Tasks already queued still run after the lane is destroyed.
class SerialLane {
public:
    explicit SerialLane(std::shared_ptr<GlobalQueue> queue);
    void async(std::function<void()> task);
    // Tasks queued and not yet started.
    std::size_t pending() const;

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool draining = false;
    };
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<GlobalQueue> queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace parlo
