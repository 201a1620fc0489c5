/*
 * Runs `parlo ptt` as a child process. It checks that each help form prints sample key bindings
 * with status 0 and that a missing or unknown action gets the one-line usage with status 1. It
 * also checks that press, release and toggle fail with "Parlo is not running." when no copy
 * answers.
 */
#include "RunParlo.h"

#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using test::runParlo;

TEST(PttCommand, HelpNamesTheBindingsAndWrongWordsGetTheUsageLine) {
    test::TempHome home;
    for (const char* help : {"--help", "-h", "help"}) {
        const auto result = runParlo({"ptt", help});
        EXPECT_EQ(result.status, 0) << help;
        EXPECT_NE(result.out.find("bindsym --no-repeat F5 exec parlo ptt press"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("bindr = , F5, exec, parlo ptt release"), std::string::npos);
        EXPECT_NE(result.out.find("parlo ptt toggle"), std::string::npos);
    }
    // A missing action, a wrong-case one and an unknown one all get the same usage line.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"ptt"}, {"ptt", "Press"}, {"ptt", "down"}}) {
        const auto result = runParlo(args);
        EXPECT_EQ(result.status, 1) << testing::PrintToString(args);
        EXPECT_EQ(result.out, "Usage: parlo ptt press|release|toggle (parlo ptt --help)\n");
    }
}

TEST(PttCommand, WithoutASessionBusOrWithoutACopyOnItNoneAnswers) {
    test::TempHome home;
    // A bus of the test's own: on the shared one another test's copy may be running.
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty());
    // The first address names a socket that does not exist, so no bus is reached. The second is a
    // reachable private bus with no copy registered on it. Both must give the same stdout message
    // and empty stderr.
    for (const std::string& address : {std::string("unix:path=/nonexistent/bus"), bus.address()}) {
        test::ScopedEnvironment environment("DBUS_SESSION_BUS_ADDRESS", address);
        for (const char* action : {"press", "release", "toggle"}) {
            const auto result = runParlo({"ptt", action});
            EXPECT_EQ(result.status, 1) << address << " " << action;
            EXPECT_EQ(result.out, "Error: Parlo is not running.\n") << address << " " << action;
            EXPECT_EQ(result.err, "") << address << " " << action;
        }
    }
}

}  // namespace
}  // namespace parlo
