#pragma once

#include "ports/FocusQuery.h"

namespace parlo::test {

// Answers with whatever report the test sets.
class FakeFocusQuery : public FocusQuery {
public:
    FocusReport focusedElement() override {
        ++queries;
        return report;
    }
    std::optional<std::string> focusedWindow() override { return window; }
    FocusReport report;
    std::optional<std::string> window;
    int queries = 0;
};

}  // namespace parlo::test
