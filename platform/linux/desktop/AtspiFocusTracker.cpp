#include "linux/desktop/AtspiFocusTracker.h"

#include "linux/desktop/AtspiFocusQuery.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <vector>

namespace parlo {

namespace {

// Large lists and tables manage thousands of children; a walk stops well before that.
constexpr int kMaxVisited = 3000;

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;
using StateSetPtr = std::unique_ptr<AtspiStateSet, Unref>;

StateSetPtr statesOf(AtspiAccessible* object) { return StateSetPtr(atspi_accessible_get_state_set(object)); }

bool has(AtspiAccessible* object, AtspiStateType state) {
    StateSetPtr states = statesOf(object);
    return states && atspi_state_set_contains(states.get(), state);
}

// Depth-first search for the focused object below `root`.
AccessiblePtr findFocused(AtspiAccessible* root) {
    int visited = 0;
    std::vector<AccessiblePtr> stack;
    stack.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)));
    while (!stack.empty() && visited < kMaxVisited) {
        AccessiblePtr node = std::move(stack.back());
        stack.pop_back();
        ++visited;
        StateSetPtr states = statesOf(node.get());
        if (!states) continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) return node;
        // Hidden parts cannot hold the focus, and objects that manage their descendants expose
        // them lazily and in bulk.
        if (node.get() != root && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        const gint count = atspi_accessible_get_child_count(node.get(), nullptr);
        for (gint i = count - 1; i >= 0; --i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, nullptr))
                stack.emplace_back(child);
    }
    return nullptr;
}

bool isOwnProcess(AtspiAccessible* object) {
    return static_cast<pid_t>(atspi_accessible_get_process_id(object, nullptr)) == ::getpid();
}

}  // namespace

// The tracker thread's own state: only that thread touches it.
struct AtspiFocusTracker::Loop {
    AtspiFocusTracker* owner = nullptr;
    GMainContext* context = nullptr;
    std::atomic<bool> stop{false};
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
        if (object && !isOwnProcess(object.get())) {
            // Our own windows would be asked on the main thread, which may be the one waiting.
            atspi_accessible_clear_cache(object.get());
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(object.get(), &error);
            if (error) {
                g_error_free(error);
            } else {
                focus.report.kind = FocusReport::Kind::element;
                focus.report.role = AtspiFocusQuery::roleName(role);
                focus.report.isEditable = has(object.get(), ATSPI_STATE_EDITABLE);
            }
        }
        if (mine != generation) return;
        focus.xFocus = xFocus();
        focused = std::move(object);
        owner->publish(focus);
    }

    void seed() {
        AccessiblePtr desktop(atspi_get_desktop(0));
        if (!desktop) return;
        const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (gint a = 0; a < applications; ++a) {
            AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
            if (!application || isOwnProcess(application.get())) continue;
            const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
            for (gint w = 0; w < windows; ++w) {
                AccessiblePtr window(atspi_accessible_get_child_at_index(application.get(), w, nullptr));
                if (window && has(window.get(), ATSPI_STATE_ACTIVE)) return report(findFocused(window.get()));
            }
        }
    }

    static void onEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<Loop*>(data);
        if (!event->source) return;
        const char* type = event->type;
        if (std::strncmp(type, "object:state-changed:focused", 28) == 0) {
            if (event->detail1) self->report(AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(event->source))));
            else if (self->focused.get() == event->source) self->report(nullptr);
        } else if (std::strcmp(type, "window:activate") == 0) {
            self->report(findFocused(event->source));
        } else if (std::strcmp(type, "window:deactivate") == 0) {
            // The focus may move to a window that AT-SPI knows nothing of.
            if (self->focused) self->report(nullptr);
        }
    }
};

std::shared_ptr<AtspiFocusTracker> AtspiFocusTracker::shared() {
    static std::mutex mutex;
    static std::weak_ptr<AtspiFocusTracker> running;
    std::lock_guard lock(mutex);
    auto tracker = running.lock();
    if (!tracker) {
        tracker = std::make_shared<AtspiFocusTracker>(Private{});
        running = tracker;
    }
    return tracker;
}

AtspiFocusTracker::AtspiFocusTracker(Private) : loop_(std::make_unique<Loop>()) {
    loop_->owner = this;
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
        // One context for the life of the process: the AT-SPI library stays attached to it.
        static GMainContext* context = g_main_context_new();
        loop_->context = context;
        started.set_value();
        run();
    });
    ready.wait();
}

AtspiFocusTracker::~AtspiFocusTracker() {
    loop_->stop = true;
    g_main_context_wakeup(loop_->context);
    thread_.join();
}

void AtspiFocusTracker::run() {
    Loop& loop = *loop_;
    g_main_context_push_thread_default(loop.context);
    const int status = atspi_init();
    if (status == 0 || status == 1) {
        atspi_set_main_context(loop.context);
        loop.display = XOpenDisplay(nullptr);
        loop.listener = atspi_event_listener_new(&Loop::onEvent, &loop, nullptr);
        for (const char* type : {"object:state-changed:focused", "window:activate", "window:deactivate"})
            atspi_event_listener_register(loop.listener, type, nullptr);
        loop.seed();
        while (!loop.stop) g_main_context_iteration(loop.context, TRUE);
        for (const char* type : {"object:state-changed:focused", "window:activate", "window:deactivate"})
            atspi_event_listener_deregister(loop.listener, type, nullptr);
        g_object_unref(loop.listener);
        loop.focused.reset();
        if (loop.display) XCloseDisplay(loop.display);
    }
    g_main_context_pop_thread_default(loop.context);
}

void AtspiFocusTracker::publish(const Focus& focus) {
    std::lock_guard lock(mutex_);
    focus_ = focus;
}

AtspiFocusTracker::Focus AtspiFocusTracker::current() const {
    std::lock_guard lock(mutex_);
    return focus_;
}

}  // namespace parlo
