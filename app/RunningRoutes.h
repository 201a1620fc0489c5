#pragma once

#include <optional>
#include <string>

namespace parlo::app {

// What the running copy says of its routes, for `parlo status`: the routes as it really has them
// (the key the desktop assigned, the consent the desktop gave, still asks for or refused), which a
// probe from outside cannot know.
struct RunningRoutes {
    std::optional<std::string> hotkeyRoute;  // the key that fires and its route; absent: no copy answers
    std::optional<std::string> pasteRoute;  // the route's name, or "none: " and what is missing

    // Asks over the session bus; both absent when no copy answers. Blocks for at most a few seconds.
    static RunningRoutes ask();
};

}  // namespace parlo::app
