/*
 * Tracks which window the compositor reports as active by binding the foreign-toplevel manager on
 * the session thread and keeping a map from each window handle to its state. A handle's app_id and
 * state events land in pending fields and are copied to the visible ones only at its done event,
 * which is also where the active handle and the time it became active change. Every event handler
 * and both queries take mutex_, so activeApplication and activeSince can be asked from any thread
 * while the session thread writes. A closed window is erased from the map and its handle
 * destroyed.
 */
#include "WaylandToplevelFocus.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

#include <wayland-client.h>

namespace parlo {

namespace {

// The handle listener needs a function for every event; title, output enter and leave, and parent
// are not used.
void ignoreString(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void ignoreOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void ignoreParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

}  // namespace

std::shared_ptr<WaylandToplevelFocus> WaylandToplevelFocus::create(std::shared_ptr<WaylandSession> session) {
    if (!session) return nullptr;
    std::shared_ptr<WaylandToplevelFocus> focus(new WaylandToplevelFocus(session));
    // invoke waits for the task to finish, so the by-reference captures of focus and session
    // outlive it.
    session->invoke([&] {
        // Static because the proxy keeps pointing at its listener after this call returns.
        static const zwlr_foreign_toplevel_manager_v1_listener listener{&WaylandToplevelFocus::added,
                                                                        &WaylandToplevelFocus::finished};
        focus->manager_ = reinterpret_cast<zwlr_foreign_toplevel_manager_v1*>(
            session->bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
        if (!focus->manager_) return;
        zwlr_foreign_toplevel_manager_v1_add_listener(focus->manager_, &listener, focus.get());
        // The compositor lists every window at once: known before the first paste.
        session->roundtrip();
    });
    // When bind found no manager, the new object is dropped here and null is returned.
    return focus->manager_ ? focus : nullptr;
}

WaylandToplevelFocus::~WaylandToplevelFocus() {
    session_->invoke([&] {
        // Every handle still tracked is destroyed before the manager is stopped; the flush sends
        // these requests now and is skipped once the compositor is gone.
        for (auto& [handle, toplevel] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (manager_) {
            zwlr_foreign_toplevel_manager_v1_stop(manager_);
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
        }
        if (session_->isConnected()) wl_display_flush(session_->display());
    });
}

std::optional<std::string> WaylandToplevelFocus::activeApplication() const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, toplevel] : toplevels_)
        if (toplevel.activated) return toplevel.appId.empty() ? std::nullopt : std::optional(toplevel.appId);
    return std::nullopt;
}

ActiveWindow::Clock::time_point WaylandToplevelFocus::activeSince() const {
    std::lock_guard lock(mutex_);
    return activeSince_;
}

void WaylandToplevelFocus::activeIs(zwlr_foreign_toplevel_handle_v1* handle) {
    // A done that repeats the same active handle, for example one that only changes app_id, keeps
    // the earlier time.
    if (handle == active_) return;
    active_ = handle;
    activeSince_ = Clock::now();
}

void WaylandToplevelFocus::added(void* data, zwlr_foreign_toplevel_manager_v1*,
                                 zwlr_foreign_toplevel_handle_v1* handle) {
    static const zwlr_foreign_toplevel_handle_v1_listener listener{
        &ignoreString, &WaylandToplevelFocus::appId,  &ignoreOutput,  &ignoreOutput,
        &WaylandToplevelFocus::state, &WaylandToplevelFocus::done, &WaylandToplevelFocus::closed, &ignoreParent};
    auto& self = *static_cast<WaylandToplevelFocus*>(data);
    {
        std::lock_guard lock(self.mutex_);
        // operator[] adds an empty entry, so the window is tracked before any of its events
        // arrive.
        self.toplevels_[handle];
    }
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, &self);
}

void WaylandToplevelFocus::appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id) {
    auto& self = *static_cast<WaylandToplevelFocus*>(data);
    std::lock_guard lock(self.mutex_);
    // A null id is stored as empty and later reported as absent.
    self.toplevels_[handle].pendingAppId = id ? id : "";
}

void WaylandToplevelFocus::state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    auto& self = *static_cast<WaylandToplevelFocus*>(data);
    bool activated = false;
    // The array's size is in bytes: 8 bytes hold two 32-bit states.
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
        activated = activated || begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    std::lock_guard lock(self.mutex_);
    self.toplevels_[handle].pendingActivated = activated;
}

void WaylandToplevelFocus::done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto& self = *static_cast<WaylandToplevelFocus*>(data);
    std::lock_guard lock(self.mutex_);
    Toplevel& toplevel = self.toplevels_[handle];
    toplevel.appId = toplevel.pendingAppId;
    toplevel.activated = toplevel.pendingActivated;
    // Clearing happens only when the active window itself stops being activated; another window
    // going inactive leaves active_ alone.
    if (toplevel.activated) self.activeIs(handle);
    else if (self.active_ == handle) self.activeIs(nullptr);
}

void WaylandToplevelFocus::closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto& self = *static_cast<WaylandToplevelFocus*>(data);
    {
        std::lock_guard lock(self.mutex_);
        // Erased under the lock before the handle is destroyed, so no query walks a destroyed
        // handle.
        self.toplevels_.erase(handle);
        if (self.active_ == handle) self.activeIs(nullptr);
    }
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

}  // namespace parlo
