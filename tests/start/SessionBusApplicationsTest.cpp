#include "SessionBusApplications.h"

#include "config/AppIdentity.h"
#include "config/LegacyInstanceTerminator.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace parlo {
namespace {

// Another copy on the private bus: the bus_name_holder stand-in owning `name`.
class Holder {
public:
    Holder(const std::string& name, const std::string& mode, const std::string& busAddress) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) env.emplace_back(*e);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        std::vector<std::string> args = {PARLO_BUS_NAME_HOLDER, name, mode};
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        if (::posix_spawn(&pid_, PARLO_BUS_NAME_HOLDER, &actions, nullptr, pointers(args).data(),
                          pointers(env).data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        pollfd fd{out[0], POLLIN, 0};
        char c;
        while (pid_ > 0 && ::poll(&fd, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
        ::close(out[0]);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& firstLine() const { return firstLine_; }
    // The signal that ended it; 0 when it exited on its own.
    int reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (auto& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

    pid_t pid_ = -1;
    std::string firstLine_;
};

// Waits while keeping the event loop turning, as the application does at start.
void spinningSleep(double seconds) {
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    QCoreApplication::processEvents();
}

class SessionBusApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), connectionName()));
        ASSERT_TRUE(connection_->isConnected());
    }
    void TearDown() override {
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName());
    }
    static QString connectionName() { return QStringLiteral("parlo-test-private"); }

    test::PrivateBus bus_;
    std::unique_ptr<QDBusConnection> connection_;
};

TEST_F(SessionBusApplicationsTest, CopiesOwningTheNameAreAskedToQuitThenKilled) {
    PARLO_REQUIRE_TEST_ENV();
    struct Case {
        const char* mode;
        LegacyInstanceTerminationResult expected;
        int endedBy;
    };
    for (const Case& c : {Case{"quit", {1, 0, {}}, SIGTERM}, Case{"ignore", {1, 1, {}}, SIGKILL}}) {
        SCOPED_TRACE(c.mode);
        Holder holder("org.parlo.test.Copy", c.mode, bus_.address());
        ASSERT_EQ(holder.firstLine(), "ready");
        SessionBusApplications applications(*connection_);
        const auto found = applications.withBundleIdentifier("org.parlo.test.Copy");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->processIdentifier(), holder.pid());
        EXPECT_FALSE(found[0]->isTerminated());
        // The stopped copy stays a zombie until reaped below: it must count as terminated anyway.
        const auto result = LegacyInstanceTerminator::terminatePreviousInstances(static_cast<std::int32_t>(::getpid()),
                                                                                 found, 10, 10, 0.05, spinningSleep);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(holder.reap(), c.endedBy);
    }
}

TEST_F(SessionBusApplicationsTest, OurClaimIsFoundAsThisProcessAndThePredecessorIsStopped) {
    PARLO_REQUIRE_TEST_ENV();
    SessionBusApplications applications(*connection_);
    EXPECT_TRUE(applications.withBundleIdentifier(std::string(AppIdentity::bundleIdentifier)).empty());
    ASSERT_TRUE(applications.claimBundleIdentifier());
    Holder second(std::string(AppIdentity::bundleIdentifier), "quit", bus_.address());
    EXPECT_EQ(second.firstLine(), "refused");
    Holder predecessor(std::string(AppIdentity::predecessorBundleIdentifier), "quit", bus_.address());
    ASSERT_EQ(predecessor.firstLine(), "ready");

    const auto ours = applications.withBundleIdentifier(std::string(AppIdentity::bundleIdentifier));
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0]->processIdentifier(), ::getpid());
    const auto result = LegacyInstanceTerminator::terminatePreviousInstances(applications, spinningSleep);
    EXPECT_EQ(result, (LegacyInstanceTerminationResult{1, 0, {}}));
    EXPECT_EQ(predecessor.reap(), SIGTERM);
}

TEST(SessionBusApplications, WithoutABusNothingIsFoundOrClaimed) {
    const QString name = QStringLiteral("parlo-test-nobus");
    {
        SessionBusApplications applications(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name));
        EXPECT_TRUE(applications.withBundleIdentifier(std::string(AppIdentity::bundleIdentifier)).empty());
        EXPECT_FALSE(applications.claimBundleIdentifier());
    }
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace parlo
