#pragma once

#include "ports/PasteboardOwnership.h"

#include <deque>
#include <string>
#include <utility>

namespace parlo::test {

// Holds each question until the test answers it, as a desktop that takes a while would.
class FakePasteboardOwnership : public PasteboardOwnership {
public:
    void whenServing(const std::string& text, bool alsoSelection, Done done) override {
        asked.push_back({text, alsoSelection});
        pending.push_back(std::move(done));
    }
    // Answers the oldest open question.
    void answer(bool serving) {
        Done done = std::move(pending.front());
        pending.pop_front();
        done(serving);
    }
    std::deque<std::pair<std::string, bool>> asked;
    std::deque<Done> pending;
};

}  // namespace parlo::test
