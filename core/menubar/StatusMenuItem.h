#pragma once

#include <functional>
#include <string>
#include <vector>

namespace parlo {

// One line of the status menu as the core describes it; the view renders the list. An item that
// opens a submenu has no action of its own.
struct StatusMenuItem {
    bool separator = false;
    std::string title;
    bool enabled = false;
    // A plain character ("c", ",", "q") taken with the platform's command modifier; empty for none.
    std::string keyEquivalent;
    // Empty for none. It may rebuild the menu, which drops this item: call a copy of it.
    std::function<void()> action;
    std::vector<StatusMenuItem> submenu;

    static StatusMenuItem separatorItem() {
        StatusMenuItem item;
        item.separator = true;
        return item;
    }
};

using StatusMenu = std::vector<StatusMenuItem>;

}  // namespace parlo
