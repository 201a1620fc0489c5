#pragma once

#include "ports/PasteboardOwnership.h"

#include <deque>
#include <string>
#include <utility>

namespace parlo::test {

// Holds each question until the test answers it, as a desktop that takes a while would. Whether
// a paste was fetched is answered at once (true) unless `holdsFetches`.
class FakePasteboardOwnership : public PasteboardOwnership {
public:
    void whenServing(const std::string& text, bool alsoSelection, Done done) override {
        asked.push_back({text, alsoSelection});
        pending.push_back(std::move(done));
    }
    void whenFetched(double seconds, Fetched then) override {
        (void)seconds;
        if (!holdsFetches) return then(true);
        fetches.push_back(std::move(then));
    }
    // Answers the oldest open question.
    void answer(bool serving) {
        Done done = std::move(pending.front());
        pending.pop_front();
        done(serving);
    }
    void answerFetch(bool fetched) {
        Fetched then = std::move(fetches.front());
        fetches.pop_front();
        then(fetched);
    }
    std::deque<std::pair<std::string, bool>> asked;
    std::deque<Done> pending;
    bool holdsFetches = false;
    std::deque<Fetched> fetches;
};

}  // namespace parlo::test
