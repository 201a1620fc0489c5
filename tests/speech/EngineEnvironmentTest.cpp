/*
 * Tests how kernel load figures become a judgement on whether the engine's threads would be
 * crowded, and how that judgement shapes the environment handed to the engine. CpuLoad::parse
 * takes the pressure text, the load-average text and a CPU count. crowds and freeCores then judge
 * a requested thread count. engineEnvironment and userChoseEngineWait decide which wait-policy
 * variables the engine sees.
 */
#include "speech/CpuLoad.h"
#include "speech/EngineEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parlo {
namespace {

using ::testing::ElementsAre;
using Entries = std::vector<std::string>;

TEST(CpuLoad, ReadsTheKernelsTexts) {
    // The "some avg10" percentage becomes a share (72.88 becomes 0.7288), the first load-average
    // field is kept, and the runnable count is the number before the slash in "17/282".
    const CpuLoad load = CpuLoad::parse("some avg10=72.88 avg60=73.15 avg300=43.74 total=197726698\n"
                                        "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
                                        "18.01 11.48 5.00 17/282 25891\n", 8);
    ASSERT_TRUE(load.waitingShare);
    EXPECT_DOUBLE_EQ(*load.waitingShare, 0.7288);
    EXPECT_DOUBLE_EQ(load.loadAverage, 18.01);
    EXPECT_EQ(load.runnable, 17);
    EXPECT_EQ(load.cpus, 8);

    // Text that cannot be read gives no waiting share and zero runnable tasks, and a CPU count of
    // zero is raised to one.
    const CpuLoad bare = CpuLoad::parse("", "garbage", 0);
    EXPECT_FALSE(bare.waitingShare);
    EXPECT_EQ(bare.runnable, 0);
    EXPECT_EQ(bare.cpus, 1);
}

// Four engine threads, the machine as the kernel describes it.
TEST(CpuLoad, CrowdedWhenOtherWorkLeavesTooFewCores) {
    struct Case {
        const char* what;
        const char* pressure;
        const char* loadAverage;
        int cpus;
        bool crowded;
        int freeCores;
    };
    // In every row the free cores equal the CPUs minus the runnable tasks beyond one, held between
    // 1 and the four threads: 8 − 16 gives 1, 8 − 6 gives 2, and 4 − 1 gives 3. Pressure alone can
    // also crowd the machine: 25% waiting with four cores free is still crowded.
    const Case cases[] = {
        {"idle desktop", "some avg10=0.40 avg60=0.1", "0.30 0.2 0.1 2/400 1", 8, false, 4},
        {"busy loops on every core", "some avg10=96.00 avg60=9", "16.9 9 3 17/400 1", 8, true, 1},
        {"tasks queued a quarter of the time", "some avg10=25.00 avg60=0", "3.0 1 1 2/400 1", 8, true, 4},
        {"a build just started: the average lags", "some avg10=1.00 avg60=0", "0.5 0 0 7/400 1", 8, true, 2},
        {"four cores, nothing else running", "some avg10=0.00 avg60=0", "0.2 0 0 1/400 1", 4, false, 4},
        {"four cores, one other task", "some avg10=0.00 avg60=0", "1.0 0 0 2/400 1", 4, true, 3},
        {"no pressure figures: the running count decides", "", "0.1 0 0 3/400 1", 8, false, 4},
        {"no pressure figures, crowded", "", "12 0 0 12/400 1", 8, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CpuLoad load = CpuLoad::parse(c.pressure, c.loadAverage, c.cpus);
        EXPECT_EQ(load.crowds(4), c.crowded);
        EXPECT_EQ(load.freeCores(4), c.freeCores);
    }
}

// An inherited PARLO_ENGINE_WAIT is dropped and a fresh "auto" marker is appended after the other
// entries. The passive OpenMP policy is added only when crowded.
TEST(EngineEnvironment, PassiveOnlyWhenCrowdedAndTheChoiceMarkedAsParlos) {
    const Entries inherited{"HOME=/h", "PARLO_ENGINE_WAIT=stale", "PATH=/bin"};
    EXPECT_THAT(engineEnvironment(inherited, false), ElementsAre("HOME=/h", "PATH=/bin", "PARLO_ENGINE_WAIT=auto"));
    EXPECT_THAT(engineEnvironment(inherited, true),
                ElementsAre("HOME=/h", "PATH=/bin", "PARLO_ENGINE_WAIT=auto", "OMP_WAIT_POLICY=passive"));
}

// A setting of the user's is passed on untouched, and without the marker the helper keeps it.
TEST(EngineEnvironment, TheUsersWaitSettingWins) {
    // Each list sets OMP_WAIT_POLICY or GOMP_SPINCOUNT, so it comes back unchanged, with no marker
    // added, whether or not the machine is crowded.
    for (const Entries& inherited : {Entries{"OMP_WAIT_POLICY=active", "HOME=/h"}, Entries{"HOME=/h", "GOMP_SPINCOUNT=10000"},
                                     Entries{"OMP_WAIT_POLICY=passive"}}) {
        EXPECT_TRUE(userChoseEngineWait(inherited));
        EXPECT_EQ(engineEnvironment(inherited, false), inherited);
        EXPECT_EQ(engineEnvironment(inherited, true), inherited);
    }
    // Only the exact variable names count: OMP_NUM_THREADS, and a name that merely ends in
    // OMP_WAIT_POLICY, are not a wait choice.
    EXPECT_FALSE(userChoseEngineWait({"OMP_NUM_THREADS=2", "XOMP_WAIT_POLICY=active"}));
}

}  // namespace
}  // namespace parlo
