#include "linux/desktop/AtspiFocusQuery.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace parlo {

namespace {

// Large lists and tables manage thousands of children; the walk stops well before that.
constexpr int kMaxVisited = 3000;

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;
using StateSetPtr = std::unique_ptr<AtspiStateSet, Unref>;

bool atspiAvailable() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        const int status = atspi_init();
        available = status == 0 || status == 1;
    });
    return available;
}

StateSetPtr statesOf(AtspiAccessible* object) {
    return StateSetPtr(atspi_accessible_get_state_set(object));
}

// Depth-first search for the focused object below `root`.
AccessiblePtr findFocused(AtspiAccessible* root, int& visited) {
    std::vector<AccessiblePtr> stack;
    stack.emplace_back(AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(root))));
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

}  // namespace

std::string AtspiFocusQuery::roleName(int atspiRole) {
    switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return "AXTextField";
    case ATSPI_ROLE_TEXT:
        return "AXTextArea";
    case ATSPI_ROLE_COMBO_BOX:
        return "AXComboBox";
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return "AXButton";
    case ATSPI_ROLE_CHECK_BOX:
        return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
        return "AXRadioButton";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return "AXMenuItem";
    default:
        break;
    }
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(atspiRole));
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

AtspiFocusQuery::AtspiFocusQuery() : display_(XOpenDisplay(nullptr)) {}

AtspiFocusQuery::~AtspiFocusQuery() {
    if (display_) XCloseDisplay(display_);
}

FocusReport AtspiFocusQuery::focusedElement() {
    FocusReport undetermined;
    if (display_) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        // PointerRoot and the root window hand keys to whatever lies under the pointer, often
        // the desktop itself; a paste there would take the dictation off the clipboard unseen.
        if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display_))
            return FocusReport{FocusReport::Kind::noApplication, {}, false};
    }
    if (!atspiAvailable()) return undetermined;
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop) return undetermined;
    // States arrive through events that nothing may be dispatching; ask the applications afresh.
    atspi_accessible_clear_cache(desktop.get());

    const pid_t self = ::getpid();
    int visited = 0;
    const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint a = 0; a < applications; ++a) {
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
        if (!application) continue;
        // Our own windows would have to answer on the thread that is waiting here.
        if (static_cast<pid_t>(atspi_accessible_get_process_id(application.get(), nullptr)) == self)
            continue;
        const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
        for (gint w = 0; w < windows; ++w) {
            AccessiblePtr window(atspi_accessible_get_child_at_index(application.get(), w, nullptr));
            if (!window) continue;
            StateSetPtr states = statesOf(window.get());
            if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE)) continue;
            AccessiblePtr focused = findFocused(window.get(), visited);
            if (!focused) return undetermined;
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(focused.get(), &error);
            if (error) {
                g_error_free(error);
                return undetermined;
            }
            StateSetPtr focusedStates = statesOf(focused.get());
            FocusReport report;
            report.kind = FocusReport::Kind::element;
            report.role = roleName(role);
            report.isEditable =
                focusedStates && atspi_state_set_contains(focusedStates.get(), ATSPI_STATE_EDITABLE);
            return report;
        }
    }
    return undetermined;
}

}  // namespace parlo
