#pragma once

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace parlo::test {

// Permission bits do not bind the superuser, so under root the body runs in a child that has become
// the unprivileged "nobody" and owns the temporary home; its failures show in its own output.
inline void asOrdinaryUser(const TempHome& home, const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    constexpr uid_t nobody = 65534;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
    ASSERT_EQ(::chown(home.path().c_str(), nobody, nobody), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0 &&
                             ::geteuid() == nobody && ::access(home.path().c_str(), W_OK) == 0;
        if (dropped) body();
        std::fflush(nullptr);
        ::_exit(!dropped ? 2 : ::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child died";
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not become an unprivileged user owning " << home.path();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks failed as an unprivileged user (see above)";
}

}  // namespace parlo::test
