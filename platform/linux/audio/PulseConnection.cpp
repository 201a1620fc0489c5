#include "linux/audio/PulseConnection.h"

namespace parlo {
namespace {

void signalLoop(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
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
    struct Deadline {
        pa_threaded_mainloop* mainloop;
        bool passed = false;
    } deadline{connection->mainloop_};
    pa_time_event* timer = pa_context_rttime_new(
        connection->context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* d = static_cast<Deadline*>(userdata);
            d->passed = true;
            pa_threaded_mainloop_signal(d->mainloop, 0);
        },
        &deadline);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(connection->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state) || deadline.passed) {
            if (timer) pa_threaded_mainloop_get_api(connection->mainloop_)->time_free(timer);
            return nullptr;  // the destructor stops the loop after the lock is released
        }
        pa_threaded_mainloop_wait(connection->mainloop_);
    }
    if (timer) pa_threaded_mainloop_get_api(connection->mainloop_)->time_free(timer);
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
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           pa_context_get_state(context_) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::waitUntil(const std::function<bool()>& done) const {
    while (!done() && pa_context_get_state(context_) == PA_CONTEXT_READY) pa_threaded_mainloop_wait(mainloop_);
}

int PulseConnection::lastError() const {
    const int error = pa_context_errno(context_);
    return error ? error : PA_ERR_UNKNOWN;
}

}  // namespace parlo
