#include "ports/RouteStatus.h"

namespace parlo {

RouteStatus RouteStatus::either(const std::vector<RouteStatus>& routes) {
    RouteStatus joined;
    for (const RouteStatus& route : routes) {
        if (route.works()) joined.name += (joined.name.empty() ? "" : ", ") + route.name;
        else if (!route.missing.empty()) joined.missing += (joined.missing.empty() ? "" : ", or ") + route.missing;
    }
    if (joined.works()) joined.missing.clear();
    return joined;
}

}  // namespace parlo
