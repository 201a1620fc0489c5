/*
 * Tests LegacyInstanceTerminator::terminatePreviousInstances with fake running copies whose ending
 * is scripted in polls. Clock counts each call of the injected sleep as one poll, and
 * FakeApplication reads that count to decide whether it has ended since it was asked to quit or
 * was killed. The first test drives the overload taking this process's id, the copies, a graceful
 * poll count, a forced poll count of 10, a 0.05 s interval and the sleep. The second drives the
 * production overload through FakeRunningApplications, checking which identifiers it asks for and
 * that this process is never touched.
 */
#include "identity/LegacyInstanceTerminator.h"

#include "identity/AppIdentity.h"
#include "support/PrintTerminationResult.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>

namespace parlo {
namespace {

// Time is counted in polls: every call of the injected sleep is one poll.
struct Clock {
    int polls = 0;
    std::vector<double> sleeps;
    // The returned lambda captures this, so the Clock must outlive every use of the sleep it hands
    // out.
    std::function<void(double)> sleep() {
        return [this](double seconds) {
            sleeps.push_back(seconds);
            ++polls;
        };
    }
};

constexpr int kNever = -1;

// A running copy that ends a given number of polls after it is asked to quit, or after it is
// killed (kNever: it does not).
class FakeApplication : public RunningApplicationInstance {
public:
    // ended marks a copy that reports terminated before anything is asked of it.
    FakeApplication(const Clock& clock, std::int32_t pid, int quitsAfter, int diesAfter, bool ended = false)
        : clock_(clock), pid_(pid), quitsAfter_(quitsAfter), diesAfter_(diesAfter), ended_(ended) {}

    std::int32_t processIdentifier() const override { return pid_; }
    // For example, quitsAfter 3 and asked at poll 0 means terminated once polls reach 3;
    // quitsAfter 0 means terminated at once.
    bool isTerminated() const override {
        return ended_ || reached(askedAt_, quitsAfter_) || reached(killedAt_, diesAfter_);
    }
    bool terminate() override {
        ++terminateCalls;
        askedAt_ = clock_.polls;
        return true;
    }
    bool forceTerminate() override {
        ++forceCalls;
        killedAt_ = clock_.polls;
        return true;
    }

    int terminateCalls = 0;
    int forceCalls = 0;

private:
    // since is -1 until terminate or forceTerminate is called, and kNever makes that path never
    // end.
    bool reached(int since, int after) const { return since >= 0 && after != kNever && clock_.polls >= since + after; }

    const Clock& clock_;
    std::int32_t pid_;
    int quitsAfter_, diesAfter_;
    bool ended_;
    int askedAt_ = -1, killedAt_ = -1;
};

struct Copy {
    std::int32_t pid;
    int quitsAfter;
    int diesAfter;
    bool ended = false;
};

constexpr std::int32_t kSelf = 100;

TEST(LegacyInstanceTerminator, AsksThenKillsThenReportsSurvivors) {
    struct Case {
        const char* name;
        std::vector<Copy> copies;
        int graceful;
        LegacyInstanceTerminationResult expected;
        int expectedSleeps;
        std::vector<std::int32_t> killed;
    };
    // Sleeps trace the waits: ignoring the request costs the full 10 graceful polls and dying 2
    // polls after the kill adds 2, giving 12. Surviving both costs 10 + 10 = 20, and the pid is
    // reported. With graceful 0 there is no wait: pid 7 is still running at poll 0 and is killed,
    // while pid 8 quits at once. Self and already-ended copies are not counted as found.
    const Case cases[] = {
        {"nothing running", {}, 10, {0, 0, {}}, 0, {}},
        {"only this process", {{kSelf, kNever, kNever}}, 10, {0, 0, {}}, 0, {}},
        {"an entry already ended", {{7, kNever, kNever, true}}, 10, {0, 0, {}}, 0, {}},
        {"quits when asked", {{7, 0, kNever}}, 10, {1, 0, {}}, 0, {}},
        {"quits after three polls", {{7, 3, kNever}}, 10, {1, 0, {}}, 3, {}},
        {"ignores the request, dies when killed", {{7, kNever, 0}}, 10, {1, 1, {}}, 10, {7}},
        {"dies two polls after the kill", {{7, kNever, 2}}, 10, {1, 1, {}}, 12, {7}},
        {"survives both", {{7, kNever, kNever}}, 10, {1, 1, {7}}, 20, {7}},
        {"no graceful wait", {{7, 1, 0}, {8, 0, kNever}}, 0, {2, 1, {}}, 0, {7}},
        {"mixed, survivors in the order found",
         {{9, kNever, kNever}, {kSelf, kNever, kNever}, {3, 0, kNever}, {5, kNever, 0}, {4, kNever, kNever}},
         10,
         {4, 3, {9, 4}},
         20,
         {9, 5, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clock clock;
        std::vector<std::shared_ptr<FakeApplication>> fakes;
        std::vector<std::shared_ptr<RunningApplicationInstance>> applications;
        for (const auto& copy : c.copies) {
            // Each fake keeps a reference to this case's clock, which lives until the end of the
            // loop body.
            fakes.push_back(std::make_shared<FakeApplication>(clock, copy.pid, copy.quitsAfter, copy.diesAfter, copy.ended));
            applications.push_back(fakes.back());
        }
        const auto result =
            LegacyInstanceTerminator::terminatePreviousInstances(kSelf, applications, c.graceful, 10, 0.05, clock.sleep());
        EXPECT_EQ(result.foundCount, c.expected.foundCount);
        EXPECT_EQ(result.forceTerminationCount, c.expected.forceTerminationCount);
        EXPECT_EQ(result.remainingProcessIdentifiers, c.expected.remainingProcessIdentifiers);
        EXPECT_EQ(clock.polls, c.expectedSleeps);
        for (double seconds : clock.sleeps) EXPECT_EQ(seconds, 0.05);
        std::vector<std::int32_t> killed;
        for (std::size_t i = 0; i < fakes.size(); ++i) {
            // Every copy other than this process and those already ended must be asked to quit
            // exactly once, and none may be killed more than once.
            const bool target = c.copies[i].pid != kSelf && !c.copies[i].ended;
            EXPECT_EQ(fakes[i]->terminateCalls, target ? 1 : 0) << "pid " << c.copies[i].pid;
            EXPECT_LE(fakes[i]->forceCalls, 1);
            if (fakes[i]->forceCalls) killed.push_back(c.copies[i].pid);
        }
        EXPECT_EQ(killed, c.killed);
    }
}

// Records each identifier asked for. operator[] gives an empty list for an identifier no test
// filled in.
class FakeRunningApplications : public RunningApplications {
public:
    std::map<std::string, std::vector<std::shared_ptr<RunningApplicationInstance>>> byIdentifier;
    std::vector<std::string> asked;
    std::vector<std::shared_ptr<RunningApplicationInstance>> withBundleIdentifier(
        const std::string& bundleIdentifier) override {
        asked.push_back(bundleIdentifier);
        return byIdentifier[bundleIdentifier];
    }
};

TEST(LegacyInstanceTerminator, ProductionEntryStopsOurCopiesThenThePredecessorsButNeverThisProcess) {
    Clock clock;
    const auto self = static_cast<std::int32_t>(::getpid());
    auto ours = std::make_shared<FakeApplication>(clock, self, kNever, kNever);
    auto other = std::make_shared<FakeApplication>(clock, 41, kNever, kNever);
    auto predecessor = std::make_shared<FakeApplication>(clock, 42, kNever, kNever);
    FakeRunningApplications running;
    running.byIdentifier[std::string(AppIdentity::bundleIdentifier)] = {ours, other};
    running.byIdentifier[std::string(AppIdentity::predecessorBundleIdentifier)] = {predecessor};

    const auto result = LegacyInstanceTerminator::terminatePreviousInstances(running, clock.sleep());
    // The copy whose pid equals getpid is skipped. The other two ignore both requests, so both are
    // found, both are killed and both remain, in the order the identifiers were asked.
    EXPECT_EQ(result, (LegacyInstanceTerminationResult{2, 2, {41, 42}}));
    // The app's own identifier is queried before the predecessor's.
    EXPECT_EQ(running.asked, (std::vector<std::string>{"org.parlo.desktop", "org.parlo.legacy.voice"}));
    EXPECT_EQ(ours->terminateCalls + ours->forceCalls, 0);
    // Two waits of ten polls at 0.05 s: the start is held up by one second at most.
    EXPECT_EQ(clock.sleeps, std::vector<double>(20, 0.05));
}

}  // namespace
}  // namespace parlo
