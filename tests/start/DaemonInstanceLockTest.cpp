/*
 * Tests DaemonInstanceLock, a lock on a file path that only one process can hold. acquire returns
 * a null handle when another holder exists, and throws std::system_error naming the path when the
 * location cannot be used. The lock is released when the handle is reset or when the holding
 * process ends. Forked children let the tests check refusal from a second process, and TempHome
 * supplies the default location.
 */
#include "identity/DaemonInstanceLock.h"

#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace parlo {
namespace {

// In a forked child: 1 when it got the lock, 0 when refused, 2 on an error.
int childAcquires(const std::filesystem::path& path) {
    // The child exits 2 when acquire throws, and the caller gets -1 if the child did not exit
    // normally.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            ::_exit(DaemonInstanceLock::acquire(path) ? 1 : 0);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The default lock must be a 0600 empty file inside a 0700 support directory. FD_CLOEXEC on the
// descriptor keeps child processes from inheriting it.
TEST(DaemonInstanceLock, DefaultLockIsAnEmptyOwnerOnlyFileInThePrivateSupportDirectory) {
    test::TempHome home;
    EXPECT_EQ(DaemonInstanceLock::defaultLockURL(), home.supportDir() / "daemon.lock");
    auto lock = DaemonInstanceLock::acquire();
    ASSERT_TRUE(lock);
    struct stat file {}, directory {};
    ASSERT_EQ(::stat(DaemonInstanceLock::defaultLockURL().c_str(), &file), 0);
    ASSERT_EQ(::stat(home.supportDir().c_str(), &directory), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(file.st_size, 0);
    EXPECT_EQ(directory.st_mode & 0777, 0700u);
    // A child the application starts (the speech engine) must not inherit the lock.
    EXPECT_TRUE(::fcntl(lock->fileDescriptor(), F_GETFD) & FD_CLOEXEC);
}

TEST(DaemonInstanceLock, OtherProcessesAreRefusedUntilTheHolderEnds) {
    test::TempHome home;
    const auto path = home.path() / "nested" / "dir" / "daemon.lock";

    // The pipe makes the parent wait until the holder has tried to acquire, so the refusal check
    // below cannot run before the holder has the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto lock = DaemonInstanceLock::acquire(path);
        const char answer = lock ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // pause keeps the holder alive, and with it the lock, until the SIGKILL below.
        for (;;) ::pause();
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    // The path's nested/dir parents did not exist before the holder acquired, so acquire creates
    // missing folders.
    EXPECT_EQ(DaemonInstanceLock::acquire(path), nullptr);
    // Killed outright, the holder releases the lock with its process.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto lock = DaemonInstanceLock::acquire(path);
    ASSERT_TRUE(lock);
    // This process now holds the lock, so a child is refused (0) until reset releases it, after
    // which a child gets it (1).
    EXPECT_EQ(childAcquires(path), 0);
    lock.reset();
    EXPECT_EQ(childAcquires(path), 1);
    ::close(ready[0]);
    ::close(ready[1]);
}

// In each case a plain file blocks a folder on the lock's path, and the thrown error's text must
// contain that file's path. An empty lock path means the default location.
TEST(DaemonInstanceLock, AnUnusableLocationIsAnErrorNamingThePath) {
    test::TempHome home;
    struct Case {
        const char* name;
        std::filesystem::path blocker;  // made a plain file
        std::filesystem::path lock;     // acquired; empty for the default location
    };
    const Case cases[] = {
        {"plain file where the directory goes", home.path() / "Parlo", home.path() / "Parlo" / "daemon.lock"},
        {"plain file where a parent goes", home.path() / "a", home.path() / "a" / "b" / "daemon.lock"},
        {"plain file where the support directory goes", home.supportDir(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(c.blocker, "not a directory");
        try {
            if (c.lock.empty()) DaemonInstanceLock::acquire();
            else DaemonInstanceLock::acquire(c.lock);
            ADD_FAILURE() << "acquired";
        } catch (const std::system_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.blocker.string()), std::string::npos) << error.what();
        }
        // The blocker is removed after each case so later cases start from an empty home.
        std::filesystem::remove(c.blocker);
    }
    // The lock file itself being a directory is an open error, not "already running".
    std::filesystem::create_directories(home.path() / "dir.lock");
    EXPECT_THROW(DaemonInstanceLock::acquire(home.path() / "dir.lock"), std::system_error);
}

}  // namespace
}  // namespace parlo
