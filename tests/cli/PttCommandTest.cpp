#include "RunParlo.h"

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
    for (const std::vector<std::string>& args : {std::vector<std::string>{"ptt"}, {"ptt", "Press"}, {"ptt", "down"}}) {
        const auto result = runParlo(args);
        EXPECT_EQ(result.status, 1) << testing::PrintToString(args);
        EXPECT_EQ(result.out, "Usage: parlo ptt press|release|toggle (parlo ptt --help)\n");
    }
}

TEST(PttCommand, WithoutASessionBusNoCopyCanAnswer) {
    test::TempHome home;
    test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto result = runParlo({"ptt", "press"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error: Parlo is not running.\n");
}

}  // namespace
}  // namespace parlo
