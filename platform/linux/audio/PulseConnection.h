#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace parlo {

// One connection to the sound server with its own event-loop thread. That thread is the capture
// thread: stream callbacks run on it with the loop's lock held, so any other thread that holds the
// lock knows no callback is running.
class PulseConnection {
public:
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

    // With the lock held: waits until the operation is done (or the connection dies). Takes
    // ownership of the operation. False when it did not complete.
    bool await(pa_operation* operation) const;
    // With the lock held: waits until `done` is true or the connection dies.
    void waitUntil(const std::function<bool()>& done) const;
    // The server's last error as a status code (a PulseAudio error number, never 0).
    int lastError() const;

private:
    PulseConnection() = default;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace parlo
