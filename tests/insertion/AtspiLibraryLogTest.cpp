// The accessibility library's own warnings stay off Parlo's standard error: on a session bus with
// no accessibility bus it complains through GLib's log, which goes to the trace instead.
#include "linux/desktop/AtspiFocusTracker.h"
#include "support/CapturedDiagnostics.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace parlo {
namespace {

TEST(AtspiLibraryLog, TheLibrarysWarningsGoToTheTraceNotToStandardError) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty());
    // Nowhere to find the accessibility bus: not on this bus, not in the environment, not on a display.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    ::setenv("PARLO_TRACE", "1", 1);

    const std::string errors = (home.path() / "stderr").string();
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    std::vector<std::string> trace;
    {
        test::CapturedDiagnostics captured;
        auto tracker = AtspiFocusTracker::shared();
        tracker->current();
        trace = captured.standardOutput();
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    std::stringstream written;
    written << std::ifstream(errors).rdbuf();
    EXPECT_EQ(written.str(), "");
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
        return line.rfind("Trace: accessibility library", 0) == 0;
    })) << "the library said nothing: the case shows nothing";
}

}  // namespace
}  // namespace parlo
