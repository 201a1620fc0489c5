/*
 * Runs tasks one after another on a global queue without holding a worker while idle. Tasks wait
 * in a shared State under its mutex. Only an async that finds no drain running posts one, and that
 * drain takes tasks from the front until the list is empty. The drain holds the State by shared
 * pointer, so tasks queued before the lane is destroyed still run. runApart takes a task that has
 * not started out of the list by its ticket and posts it on its own.
 */
#include "ports/SerialLane.h"

#include "ports/BackgroundTask.h"

#include <algorithm>

namespace parlo {

SerialLane::SerialLane(std::shared_ptr<GlobalQueue> queue) : queue_(std::move(queue)) {}

SerialLane::Ticket SerialLane::async(std::function<void()> task) {
    Ticket ticket = 0;
    {
        std::lock_guard lock(state_->mutex);
        // Tickets count up from 1, so each one is unique within this lane.
        ticket = ++state_->nextTicket;
        state_->tasks.push_back({ticket, std::move(task)});
        if (state_->draining) return ticket;  // the running drain takes it
        // Set under the same lock in which drain clears it on an empty list, so a pushed task is
        // either taken by the running drain or starts a new one, never stranded.
        state_->draining = true;
    }
    // The lambda holds its own copy of the state pointer, which keeps the list alive after the
    // lane is gone.
    queue_->async([state = state_] { drain(state); });
    return ticket;
}

bool SerialLane::runApart(Ticket ticket) {
    std::function<void()> task;
    {
        std::lock_guard lock(state_->mutex);
        const auto found = std::find_if(state_->tasks.begin(), state_->tasks.end(),
                                        [ticket](const Entry& entry) { return entry.ticket == ticket; });
        // Also false for a ticket this lane never issued.
        if (found == state_->tasks.end()) return false;
        task = std::move(found->task);
        state_->tasks.erase(found);
    }
    // It leaves the lane's order and may run at the same time as the lane's current task.
    queue_->async([task = std::move(task)] { BackgroundTask::run(task); });
    return true;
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
            task = std::move(state->tasks.front().task);
            state->tasks.pop_front();
        }
        // Runs outside the lock, so async, runApart and pending from other threads are not held up
        // by a long task.
        BackgroundTask::run(task);
    }
}

}  // namespace parlo
