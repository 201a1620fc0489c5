#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct wl_display;
struct wl_interface;
struct wl_proxy;
struct wl_registry;
struct wl_seat;

namespace parlo {

// Parlo's own connection to the Wayland compositor, for the clipboard and the virtual keyboard: its
// globals bound once, its events read and dispatched on its own thread, so a selection we own is
// served whatever the main thread is doing. Every use of a Wayland object goes through invoke().
class WaylandSession {
public:
    // The data-control variant the compositor offers: the interfaces have the same requests and
    // events under two names.
    struct DataControl {
        std::string name;  // "ext_data_control_manager_v1" or "zwlr_data_control_manager_v1"
        const wl_interface* device = nullptr;
        const wl_interface* source = nullptr;
        const wl_interface* offer = nullptr;
        std::uint32_t version = 0;
        bool hasPrimarySelection = false;
        wl_proxy* manager = nullptr;
    };

    // Null when no compositor answers at WAYLAND_DISPLAY (or `displayName`).
    static std::shared_ptr<WaylandSession> connect(const std::string& displayName = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Runs the task on the session's thread and waits for it. From that thread it runs at once.
    void invoke(const std::function<void()>& task);
    // Waits for the compositor to have handled every request made so far, dispatching the events
    // it sends meanwhile. Session thread only.
    bool roundtrip();

    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    const DataControl* dataControl() const { return dataControl_.manager ? &dataControl_ : nullptr; }
    wl_proxy* virtualKeyboardManager() const { return virtualKeyboardManager_; }
    // Binds a global the compositor listed at the connection, at `maxVersion` or the compositor's
    // own if lower; null when it listed none. Session thread, so no event of it is missed.
    wl_proxy* bind(const wl_interface* interface, std::uint32_t maxVersion);
    // False once the compositor has gone away.
    bool isConnected() const { return connected_.load(); }
    // Called once, on the session's thread, when the compositor goes away.
    void setConnectionLost(std::function<void()> handler);

private:
    WaylandSession() = default;
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    void run();
    void runTasks();
    void lose();
    void destroyManager();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    DataControl dataControl_;
    wl_proxy* virtualKeyboardManager_ = nullptr;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> globals_;  // interface: name, version
    std::atomic<bool> connected_{true};
    std::atomic<bool> running_{true};
    std::function<void()> connectionLost_;
    int wakePipe_[2] = {-1, -1};
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

}  // namespace parlo
