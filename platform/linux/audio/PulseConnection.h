#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace parlo {

// One connection to the sound server with its own event-loop thread. That thread is the capture
// thread: stream callbacks run on it with the loop's lock held, so any other thread that holds the
// lock knows no callback is running.
class PulseConnection {
public:
    // How long a wait on the server may last. A local server answers in milliseconds; one that has
    // not answered in this long is frozen, and waiting on would freeze the caller with it.
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};

    // Connects, or returns null when the server cannot be reached within the timeout. Never starts
    // a server.
    static std::shared_ptr<PulseConnection> connect(std::chrono::milliseconds timeout);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    bool isAlive() const;

    // Holds the loop's lock. It nests, but waiting under a nested lock never wakes: wait only
    // with one level held.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection) : mainloop_(connection.mainloop_) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // With the lock held: waits until the operation is done, the connection dies or kReplyTimeout
    // passes. Takes ownership of the operation. False when it did not complete. On a timeout the
    // operation is cancelled and the connection dropped (see waitUntil).
    bool await(pa_operation* operation) const;
    // With the lock held: waits until `done` is true, the connection dies or kReplyTimeout passes.
    // A server that let the time pass is taken for frozen: the connection is dropped, so that its
    // streams end, its pending operations are cancelled and later calls fail at once instead of
    // waiting again. False unless `done`.
    bool waitUntil(const std::function<bool()>& done) const;
    // The server's last error as a status (PulseStatus::fromServerError, never 0); the one of
    // PA_ERR_TIMEOUT once the connection was dropped for not answering.
    std::int32_t lastError() const;
    // True once the connection was dropped because the server stopped answering.
    bool timedOut() const { return timedOut_; }

private:
    PulseConnection() = default;
    // With the lock held: false when the time ran out before `done`.
    bool waitWithin(const std::function<bool()>& done) const;
    void dropUnanswered() const;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    mutable std::atomic<bool> timedOut_{false};
};

}  // namespace parlo
