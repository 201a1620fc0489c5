/*
 * Checks that Diagnostics sends plain lines to standard output and both warnings and error lines
 * to standard error, that a CapturedDiagnostics scope gives the streams back when it ends, and
 * that whole lines written from several threads at once come out unbroken.
 */
#include "support/CapturedDiagnostics.h"
#include "text/Diagnostics.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace parlo {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(Diagnostics, EachKindOfLineGoesToItsStreamAndACaptureEndsCleanly) {
    {
        // Scoped in its own block, so the capture has ended before gtest's own stream capture
        // starts below.
        test::CapturedDiagnostics captured;
        Diagnostics::printLine("Model set to: base");
        Diagnostics::warn("could not remove recording x.wav");
        Diagnostics::printErrorLine("whisper-cpp: failed");
        EXPECT_EQ(captured.standardOutput(), std::vector<std::string>{"Model set to: base"});
        // warn adds the "Warning: " prefix and printErrorLine does not, though both go to standard
        // error.
        EXPECT_EQ(captured.standardError(),
                  (std::vector<std::string>{"Warning: could not remove recording x.wav", "whisper-cpp: failed"}));
    }
    // Once the scoped capture is gone, lines must reach the real streams again, each ending in one
    // newline.
    CaptureStdout();
    CaptureStderr();
    Diagnostics::printLine("out");
    Diagnostics::warn("err");
    EXPECT_EQ(GetCapturedStderr(), "Warning: err\n");
    EXPECT_EQ(GetCapturedStdout(), "out\n");
}

// Lines longer than a stdio buffer, written from several threads at once, still arrive whole.
TEST(Diagnostics, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 6;
    constexpr int kLines = 50;
    CaptureStdout();
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                // Each thread writes a line of one letter only ('a' to 'f'), so any line mixed
                // from two writers is not in the expected set.
                for (int i = 0; i < kLines; ++i) Diagnostics::printLine(std::string(6000, char('a' + t)));
            });
    }
    std::istringstream output(GetCapturedStdout());
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) expected.insert(std::string(6000, char('a' + t)));
    int lines = 0;
    for (std::string line; std::getline(output, line); ++lines) ASSERT_TRUE(expected.count(line)) << "line " << lines;
    // 6 threads × 50 lines = 300; a count below that means lines were merged, above it that lines
    // were split.
    EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace parlo
