/*
 * Owns one Wayland connection and a thread that reads and dispatches its events. Other threads run
 * work on that thread through invoke, which queues a task, wakes the loop through a pipe and
 * blocks until the task has run. connect binds the seat, a data-control manager and the virtual
 * keyboard manager during a first roundtrip, records every global for bind, and then starts the
 * thread. Every failure goes through lose, which clears connected_ once and calls the
 * connection-lost handler; after that the loop only runs tasks. The destructor joins the thread
 * before it destroys the proxies and disconnects.
 */
#include "WaylandSession.h"

#include "ext-data-control-v1-client.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <unistd.h>

namespace parlo {

std::shared_ptr<WaylandSession> WaylandSession::connect(const std::string& displayName) {
    std::shared_ptr<WaylandSession> session(new WaylandSession());
    // An empty name passes null, so libwayland picks the display from the environment.
    session->display_ = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (!session->display_) return nullptr;
    static const wl_registry_listener listener = {&WaylandSession::global, &WaylandSession::globalRemove};
    session->registry_ = wl_display_get_registry(session->display_);
    wl_registry_add_listener(session->registry_, &listener, session.get());
    // The roundtrip makes all global events arrive before connect returns. On any early return the
    // shared_ptr frees the session, and the destructor disconnects.
    if (wl_display_roundtrip(session->display_) < 0) return nullptr;
    // Non-blocking, so runTasks can drain the pipe until it is empty without stalling.
    if (::pipe2(session->wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    // The raw pointer stays valid because the destructor joins this thread before anything is
    // freed.
    session->thread_ = std::thread([raw = session.get()] { raw->run(); });
    return session;
}

void WaylandSession::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
    auto& self = *static_cast<WaylandSession*>(data);
    const std::string_view id = interface;
    // Every global is recorded by interface name for bind; a later global with the same name
    // replaces the earlier one.
    self.globals_[std::string(id)] = {name, version};
    if (id == wl_seat_interface.name && !self.seat_) {
        self.seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (id == ext_data_control_manager_v1_interface.name) {
        // The standard interface wins over the older one, whichever the compositor lists first.
        self.destroyManager();
        self.dataControl_ = {std::string(id), &ext_data_control_device_v1_interface,
                             &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface, 1, true,
                             static_cast<wl_proxy*>(
                                 wl_registry_bind(registry, name, &ext_data_control_manager_v1_interface, 1))};
    } else if (id == zwlr_data_control_manager_v1_interface.name && self.dataControl_.name.empty()) {
        // Capped at 2, the wlr version that adds primary selection, which the flag after it
        // records.
        const std::uint32_t bound = std::min<std::uint32_t>(version, 2);
        self.dataControl_ = {std::string(id), &zwlr_data_control_device_v1_interface,
                             &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface, bound,
                             bound >= 2,
                             static_cast<wl_proxy*>(
                                 wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, bound))};
    } else if (id == zwp_virtual_keyboard_manager_v1_interface.name && !self.virtualKeyboardManager_) {
        self.virtualKeyboardManager_ = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

// Binds at the lower of the two versions: maxVersion 3 with 2 advertised gives 2. Returns null for
// a missing global or a lost connection.
wl_proxy* WaylandSession::bind(const wl_interface* interface, std::uint32_t maxVersion) {
    const auto global = globals_.find(interface->name);
    if (global == globals_.end() || !connected_) return nullptr;
    const std::uint32_t version = std::min(maxVersion, global->second.second);
    return static_cast<wl_proxy*>(wl_registry_bind(registry_, global->second.first, interface, version));
}

WaylandSession::~WaylandSession() {
    if (thread_.joinable()) {
        // The byte wakes the loop's poll so it sees running_ false; joining first keeps the thread
        // from touching the pipe or proxies being torn down below.
        running_ = false;
        [[maybe_unused]] const auto written = ::write(wakePipe_[1], "x", 1);
        thread_.join();
    }
    if (wakePipe_[0] >= 0) ::close(wakePipe_[0]);
    if (wakePipe_[1] >= 0) ::close(wakePipe_[1]);
    // Disconnecting frees none of the proxies made on the connection: each goes here, the
    // registry that bound the others last.
    destroyManager();
    if (virtualKeyboardManager_) wl_proxy_destroy(virtualKeyboardManager_);  // the interface has no destructor
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        // Flushing only while connected sends the destroy requests queued above.
        if (connected_) wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void WaylandSession::destroyManager() {
    auto* manager = dataControl_.manager;
    if (!manager) return;
    // Cleared first, so a second call does nothing; the interface name picks the matching destroy
    // request.
    dataControl_.manager = nullptr;
    if (dataControl_.name == ext_data_control_manager_v1_interface.name)
        ext_data_control_manager_v1_destroy(reinterpret_cast<ext_data_control_manager_v1*>(manager));
    else
        zwlr_data_control_manager_v1_destroy(reinterpret_cast<zwlr_data_control_manager_v1*>(manager));
}

void WaylandSession::setConnectionLost(std::function<void()> handler) {
    // Set on the session thread so it cannot race with lose calling it.
    invoke([&] { connectionLost_ = std::move(handler); });
}

void WaylandSession::invoke(const std::function<void()>& task) {
    // Runs the task directly when no thread runs, or when already on it, where waiting on itself
    // would never end.
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    {
        std::lock_guard lock(tasksMutex_);
        // The lambda holds task and done by reference; both outlive it because the caller waits
        // below until set_value.
        tasks_.emplace_back([&] {
            task();
            done.set_value();
        });
    }
    [[maybe_unused]] const auto written = ::write(wakePipe_[1], "x", 1);
    done.get_future().wait();
}

bool WaylandSession::roundtrip() {
    // False once the connection is lost; a failed roundtrip marks it lost.
    if (!connected_) return false;
    if (wl_display_roundtrip(display_) < 0) {
        lose();
        return false;
    }
    return true;
}

void WaylandSession::runTasks() {
    // The pipe is drained before the queue is read, so a byte written later belongs to a task that
    // this loop or the next poll picks up.
    char drained[64];
    while (::read(wakePipe_[0], drained, sizeof drained) > 0) {
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(tasksMutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs unlocked, so other threads can queue tasks meanwhile.
        task();
    }
}

void WaylandSession::lose() {
    // exchange makes the handler run at most once, however many failures report.
    if (!connected_.exchange(false)) return;
    if (connectionLost_) connectionLost_();
}

void WaylandSession::run() {
    while (running_) {
        runTasks();
        if (!connected_) {
            // Nothing more to read; tasks still run (and fail) until the session ends.
            pollfd wake{wakePipe_[0], POLLIN, 0};
            ::poll(&wake, 1, -1);
            continue;
        }
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            lose();
            continue;
        }
        pollfd fds[] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // Every path after a successful prepare_read ends in either read_events or
            // cancel_read.
            wl_display_cancel_read(display_);
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_read_events(display_) < 0) {
                lose();
                continue;
            }
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) lose();
    }
}

}  // namespace parlo
