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
    FocusReport report;
    int queries = 0;
};

}  // namespace parlo::test
