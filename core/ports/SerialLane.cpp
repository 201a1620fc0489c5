#include "ports/SerialLane.h"

#include "ports/BackgroundTask.h"

namespace parlo {

SerialLane::SerialLane(std::shared_ptr<GlobalQueue> queue) : queue_(std::move(queue)) {}

void SerialLane::async(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (state_->draining) return;  // the running drain takes it
        state_->draining = true;
    }
    queue_->async([state = state_] { drain(state); });
}

std::size_t SerialLane::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.size();
}

void SerialLane::drain(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(state->mutex);
            if (state->tasks.empty()) {
                state->draining = false;
                return;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        BackgroundTask::run(task);
    }
}

}  // namespace parlo
