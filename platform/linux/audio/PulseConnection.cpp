#include "linux/audio/PulseConnection.h"

#include "linux/audio/PulseStatus.h"

namespace parlo {
namespace {

void signalLoop(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// With the loop's lock held, from any thread but the loop's own: waits until `finished` is true or
// `timeout` has passed; false in the latter case. A timer on the loop wakes the waiter, since the
// loop has no timed wait of its own.
bool waitWithDeadline(pa_threaded_mainloop* mainloop, pa_context* context, std::chrono::milliseconds timeout,
                      const std::function<bool()>& finished) {
    if (finished()) return true;
    struct Deadline {
        pa_threaded_mainloop* mainloop;
        bool passed = false;  // written on the loop's thread under the lock
    } deadline{mainloop};
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* d = static_cast<Deadline*>(userdata);
            d->passed = true;
            pa_threaded_mainloop_signal(d->mainloop, 0);
        },
        &deadline);
    // Without a timer there is nothing to end the wait: give up rather than risk hanging.
    if (!timer) return false;
    bool done = false;
    while (!(done = finished()) && !deadline.passed) pa_threaded_mainloop_wait(mainloop);
    pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
    return done;
}

}  // namespace

std::shared_ptr<PulseConnection> PulseConnection::connect(std::chrono::milliseconds timeout) {
    std::shared_ptr<PulseConnection> connection(new PulseConnection());
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (!connection->mainloop_) return nullptr;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Parlo");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "parlo");
    connection->context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->mainloop_), "Parlo", properties);
    pa_proplist_free(properties);
    if (!connection->context_) return nullptr;
    pa_context_set_state_callback(connection->context_, signalLoop, connection->mainloop_);
    // A dictation tool must not leave a sound server behind, so never spawn one.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    pa_threaded_mainloop_set_name(connection->mainloop_, "parlo-capture");
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0) return nullptr;

    Lock lock(*connection);
    // A server that accepts the socket but never answers must not hang the caller.
    pa_context* context = connection->context_;
    waitWithDeadline(connection->mainloop_, context, timeout, [context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // Otherwise the destructor stops the loop after the lock is released.
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return nullptr;
    return connection;
}

PulseConnection::~PulseConnection() {
    if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

bool PulseConnection::isAlive() const {
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::await(pa_operation* operation) const {
    if (!operation) return false;
    if (!waitWithin([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; })) {
        // Its reply, should it ever come, must not reach a caller that has moved on.
        pa_operation_cancel(operation);
        dropUnanswered();
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& done) const {
    if (!waitWithin(done)) {
        dropUnanswered();
        return false;
    }
    return done();
}

bool PulseConnection::waitWithin(const std::function<bool()>& done) const {
    // A dead connection ends the wait too: it would never answer.
    return waitWithDeadline(mainloop_, context_, kReplyTimeout, [this, &done] {
        return done() || pa_context_get_state(context_) != PA_CONTEXT_READY;
    });
}

void PulseConnection::dropUnanswered() const {
    timedOut_ = true;
    // Fails the streams (a recording ends through its usual failure path), cancels what is still
    // pending and makes the connection look dead, so the next caller connects afresh.
    pa_context_disconnect(context_);
}

std::int32_t PulseConnection::lastError() const {
    if (timedOut_) return PulseStatus::fromServerError(PA_ERR_TIMEOUT);
    const int error = pa_context_errno(context_);
    return PulseStatus::fromServerError(error ? error : PA_ERR_UNKNOWN);
}

}  // namespace parlo
