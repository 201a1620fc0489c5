// Which answer the lock check on Wayland goes by: the screen saver, then the login manager's hint,
// and "unlocked, said once" when neither can tell.
#include "wayland/WaylandSessionLock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace parlo {
namespace {

TEST(WaylandSessionLock, EitherSourceSayingLockedWinsAndSilenceCountsAsUnlockedSaidOnce) {
    struct Case {
        std::optional<bool> screenSaver;
        std::optional<bool> lockedHint;
        bool locked;
        bool warned;
    };
    const Case cases[] = {
        {true, std::nullopt, true, false},
        {false, true, true, false},  // a screen saver that is not the locker
        {std::nullopt, true, true, false},
        {false, false, false, false},
        {false, std::nullopt, false, false},
        {std::nullopt, false, false, false},
        {std::nullopt, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        int hintAsked = 0;
        std::vector<std::string> warnings;
        WaylandSessionLock lock([&] { return c.screenSaver; },
                                [&] {
                                    ++hintAsked;
                                    return c.lockedHint;
                                },
                                [&](const std::string& line) { warnings.push_back(line); });
        const auto label = testing::PrintToString(c.screenSaver) + " " + testing::PrintToString(c.lockedHint);
        EXPECT_EQ(lock.isLocked(), c.locked) << label;
        EXPECT_EQ(lock.isLocked(), c.locked) << label;
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << label << ": said once, not at every press";
        EXPECT_EQ(hintAsked, c.screenSaver.value_or(false) ? 0 : 2) << label << ": the bus is spared when the saver knows";
    }
}

TEST(WaylandSessionLock, WithoutAnySourceTheScreenIsTakenAsUnlocked) {
    WaylandSessionLock lock({}, {}, {});
    EXPECT_FALSE(lock.isLocked());
}

}  // namespace
}  // namespace parlo
