#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "WaylandSession.h"
#include "ports/ActiveWindow.h"

struct wl_array;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace parlo {

// Which application's window is active, from the compositor's list of windows
// (zwlr_foreign_toplevel_manager_v1): its app_id names the application the way its desktop entry
// does ("foot", "org.gnome.Console"; an XWayland window by its class, "Gvim"), whether or not the
// application speaks AT-SPI. Kept up to date on the session's thread; asked from any thread.
class WaylandToplevelFocus : public ActiveWindow {
public:
    // Null when the compositor keeps its window list to itself.
    static std::shared_ptr<WaylandToplevelFocus> create(std::shared_ptr<WaylandSession> session);
    ~WaylandToplevelFocus() override;
    WaylandToplevelFocus(const WaylandToplevelFocus&) = delete;
    WaylandToplevelFocus& operator=(const WaylandToplevelFocus&) = delete;

    // The active window's app_id; absent when no window is active or it has none.
    std::optional<std::string> activeApplication() const override;
    Clock::time_point activeSince() const override;

private:
    // A window's state arrives in parts, applied together at its `done`.
    struct Toplevel {
        std::string appId, pendingAppId;
        bool activated = false, pendingActivated = false;
    };
    explicit WaylandToplevelFocus(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}
    static void added(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void*, zwlr_foreign_toplevel_manager_v1*) {}
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id);
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states);
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    // Under mutex_.
    void activeIs(zwlr_foreign_toplevel_handle_v1* handle);

    std::shared_ptr<WaylandSession> session_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;  // session thread
    mutable std::mutex mutex_;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels_;
    zwlr_foreign_toplevel_handle_v1* active_ = nullptr;
    Clock::time_point activeSince_{};
};

}  // namespace parlo
