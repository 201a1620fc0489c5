#include "linux/desktop/AtspiFocusTracker.h"

#include "linux/desktop/AtspiFocusQuery.h"
#include "text/PhaseTrace.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

namespace parlo {

namespace {

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;
using StateSetPtr = std::unique_ptr<AtspiStateSet, Unref>;

// libatspi says on standard error what it could not reach ("dbind-WARNING **: AT-SPI: Error
// retrieving accessibility bus address"). To Parlo that only means no focus reports, which it
// handles; the library's own words go to the trace.
void libraryLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    if (PhaseTrace::enabled())
        PhaseTrace::mark(std::string("accessibility library (") + (domain ? domain : "") + "): " + message);
}

constexpr const char* kEvents[] = {"object:state-changed:focused", "window:activate", "window:deactivate"};

bool has(AtspiAccessible* object, AtspiStateType state) {
    StateSetPtr states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

std::string applicationName(AtspiAccessible* object) {
    AccessiblePtr application(atspi_accessible_get_application(object, nullptr));
    gchar* name = application ? atspi_accessible_get_name(application.get(), nullptr) : nullptr;
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

bool isOwnProcess(AtspiAccessible* object) {
    return static_cast<pid_t>(atspi_accessible_get_process_id(object, nullptr)) == ::getpid();
}

}  // namespace

struct AtspiFocusTracker::Listener {
    AtspiFocusTracker* owner = nullptr;
    AtspiEventListener* listener = nullptr;
    Display* display = nullptr;
    AccessiblePtr focused;
    // Reading an object's role answers events meanwhile; an older event must not win.
    unsigned generation = 0;

    unsigned long xFocus() const {
        if (!display) return 0;
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window;
    }

    void report(AccessiblePtr object) {
        const unsigned mine = ++generation;
        Focus focus;
        // Our own windows are left undetermined: they would have to answer on this very thread.
        if (object && !isOwnProcess(object.get())) {
            atspi_accessible_clear_cache(object.get());
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(object.get(), &error);
            if (error) {
                g_error_free(error);
            } else {
                focus.report.kind = FocusReport::Kind::element;
                focus.report.role = AtspiFocusQuery::roleName(role);
                focus.report.isEditable = has(object.get(), ATSPI_STATE_EDITABLE);
                focus.application = applicationName(object.get());
            }
        }
        if (mine != generation) return;
        focus.xFocus = xFocus();
        focus.reportedAt = std::chrono::steady_clock::now();
        focused = std::move(object);
        owner->focus_ = focus;
    }

    static void onEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<Listener*>(data);
        if (!event->source) return;
        if (std::strncmp(event->type, "object:state-changed:focused", 28) == 0) {
            if (event->detail1) self->report(AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(event->source))));
            else if (self->focused.get() == event->source) self->report(nullptr);
        } else {
            // A window coming or going: the focus event of its focused object follows, if any;
            // until then, and for windows AT-SPI cannot see, nothing is known.
            self->report(nullptr);
        }
    }
};

std::shared_ptr<AtspiFocusTracker> AtspiFocusTracker::shared() {
    static std::weak_ptr<AtspiFocusTracker> running;
    auto tracker = running.lock();
    if (!tracker) {
        tracker = std::make_shared<AtspiFocusTracker>(Private{});
        running = tracker;
    }
    return tracker;
}

AtspiFocusTracker::AtspiFocusTracker(Private) {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        // The library logs all its warnings under this one domain, not only its D-Bus layer's.
        g_log_set_handler("dbind", levels, &libraryLog, nullptr);
        const int status = atspi_init();
        available = status == 0 || status == 1;
    });
    if (!available) return;
    listener_ = std::make_unique<Listener>();
    listener_->owner = this;
    listener_->display = XOpenDisplay(nullptr);
    listener_->listener = atspi_event_listener_new(&Listener::onEvent, listener_.get(), nullptr);
    for (const char* type : kEvents) atspi_event_listener_register(listener_->listener, type, nullptr);
}

AtspiFocusTracker::~AtspiFocusTracker() {
    if (!listener_) return;
    for (const char* type : kEvents) atspi_event_listener_deregister(listener_->listener, type, nullptr);
    g_object_unref(listener_->listener);
    listener_->focused.reset();
    if (listener_->display) XCloseDisplay(listener_->display);
}

}  // namespace parlo
