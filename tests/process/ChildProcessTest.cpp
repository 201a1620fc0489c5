#include "ports/ChildProcess.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <thread>
#include <csignal>
#include <optional>
#include <system_error>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

ChildProcess::Result shell(const std::string& script, std::optional<std::chrono::milliseconds> timeLimit = {},
                           bool mergeStandardError = false) {
    ChildProcess::Options options;
    options.timeLimit = timeLimit;
    options.mergeStandardError = mergeStandardError;
    return ChildProcess::run("/bin/sh", {"-c", script}, options);
}

TEST(ChildProcess, StartFailureCarriesThePlatformError) {
    test::TempHome home;
    const fs::path notExecutable = home.path() / "engine";
    test::writeFile(notExecutable, "#!/bin/sh\necho hi\n");
    fs::permissions(notExecutable, fs::perms(0644));
    try {
        ChildProcess::run(notExecutable, {});
        ADD_FAILURE() << "a file without execute permission was started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EACCES);
        EXPECT_THAT(error.what(), HasSubstr(notExecutable.string()));
    }
    try {
        ChildProcess::run(home.path() / "missing", {});
        ADD_FAILURE() << "a missing file was started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_THROW(ChildProcess::start("parlo-no-such-program", {}), std::system_error);
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchanged) {
    // No shell in between: quotes, spaces and glob characters arrive as written.
    const std::vector<std::string> args{"a b", "\"q\"", "$HOME", "*", "", "[,\\.\\?]"};
    const auto result = ChildProcess::run("/usr/bin/printf", {"%s|", args[0], args[1], args[2], args[3], args[4], args[5]});
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(result.standardOutput, "a b|\"q\"|$HOME|*||[,\\.\\?]|");
    // A bare name is looked up in PATH.
    EXPECT_EQ(ChildProcess::run("printf", {"%s", "found"}).standardOutput, "found");
}

TEST(ChildProcess, BothStreamsAreDrainedAndTheEndIsReported) {
    // A megabyte on each stream, the error stream first: reading only one pipe at a time would stall.
    const auto full = shell("head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero; exit 3");
    EXPECT_EQ(full.standardOutput.size(), 1000000u);
    EXPECT_EQ(full.standardError.size(), 1000000u);
    EXPECT_EQ(full.terminationStatus, 3);
    EXPECT_FALSE(full.terminatedBySignal);
    EXPECT_FALSE(full.succeeded());

    const auto killed = shell("kill -TERM $$");
    EXPECT_TRUE(killed.terminatedBySignal);
    EXPECT_EQ(killed.terminationStatus, SIGTERM);
    EXPECT_FALSE(killed.succeeded());

    const auto merged = shell("echo a; echo b >&2; echo c", std::nullopt, /*mergeStandardError=*/true);
    EXPECT_EQ(merged.standardOutput, "a\nb\nc\n");
    EXPECT_EQ(merged.standardError, "");
    EXPECT_TRUE(merged.succeeded());
}

TEST(ChildProcess, TimeLimitEndsAChildThatRunsOn) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"keeps its pipes open", "echo started; exec sleep 30"},
        {"closed its pipes", "echo started; exec >/dev/null 2>&1; exec sleep 30"},
    };
    for (const Case& c : cases) {
        // Long enough for a shell to start and write on a busy machine; the sleep outlasts it anyway.
        const auto result = shell(c.script, 3s);
        EXPECT_TRUE(result.timedOut) << c.name;
        EXPECT_TRUE(result.terminatedBySignal) << c.name;
        EXPECT_EQ(result.terminationStatus, SIGKILL) << c.name;
        EXPECT_EQ(result.standardOutput, "started\n") << c.name;
    }
    EXPECT_FALSE(shell("true", 10s).timedOut);
}

TEST(ChildProcess, AStartedChildIsStoppedAndReaped) {
    pid_t id = 0;
    {
        ChildProcess child = ChildProcess::start("sleep", {"30"});
        id = child.id();
        ASSERT_GT(id, 0);
        EXPECT_EQ(::kill(id, 0), 0);
    }
    // Reaped, not a zombie: the id no longer names a process of ours.
    EXPECT_NE(::kill(id, 0), 0);

    ChildProcess frozen = ChildProcess::start("sleep", {"30"});
    frozen.signal(SIGSTOP);
    id = frozen.id();
    frozen.stop(SIGKILL);
    EXPECT_NE(::kill(id, 0), 0);
}

// An application quitting while children work for it ends them, waited-for and kept ones alike,
// and leaves detached ones alone.
TEST(ChildProcess, TerminateRunningEndsTheChildrenThatWorkForUs) {
    auto waited = std::async(std::launch::async, [] { return ChildProcess::run("sleep", {"30"}); });
    ChildProcess kept = ChildProcess::start("sleep", {"30"});
    ChildProcess detached = ChildProcess::start("sleep", {"30"});
    const pid_t detachedId = detached.id();
    detached.detach();
    std::this_thread::sleep_for(200ms);  // the waited-for child is running

    ChildProcess::terminateRunning();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready) << "the run ends at once";
    const auto result = waited.get();
    EXPECT_TRUE(result.terminatedBySignal);
    EXPECT_EQ(result.terminationStatus, SIGTERM);
    // Ended but not yet reaped by its ChildProcess shows as a zombie.
    const auto ended = [id = kept.id()] {
        std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return !stat || state == "Z";
    };
    bool keptEnded = ended();
    for (int i = 0; i < 100 && !keptEnded; ++i) {
        std::this_thread::sleep_for(20ms);
        keptEnded = ended();
    }
    EXPECT_TRUE(keptEnded);
    EXPECT_EQ(::kill(detachedId, 0), 0) << "a detached child is left alone";
    ::kill(detachedId, SIGKILL);
}

}  // namespace
}  // namespace parlo
