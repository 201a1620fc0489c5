#pragma once

#include "ports/FocusQuery.h"

#include <memory>

namespace parlo {

// The focus as Parlo's own windows know it: while one of them is active, the focused widget is
// reported from the widget itself (the accessibility service cannot ask this process from its own
// main thread); otherwise the desktop's query answers. Main thread.
class QtOwnWindowFocus : public FocusQuery {
public:
    // `desktop` may be null: outside Parlo's windows nothing is known then.
    explicit QtOwnWindowFocus(std::shared_ptr<FocusQuery> desktop);

    FocusReport focusedElement() override;
    std::optional<std::string> focusedWindow() override;

private:
    std::shared_ptr<FocusQuery> desktop_;
};

}  // namespace parlo
