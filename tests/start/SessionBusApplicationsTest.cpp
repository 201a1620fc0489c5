/*
 * Tests SessionBusApplications against a private dbus-daemon, where running copies are found by
 * the bus name they own and are stopped through LegacyInstanceTerminator. holder() starts the
 * bus_name_holder program with its session bus address pointed at the private bus. The fixture
 * opens a named connection to that bus in SetUp and closes it in TearDown. PARLO_REQUIRE_TEST_ENV
 * guards the tests that need the bus.
 */
#include "SessionBusApplications.h"

#include "identity/AppIdentity.h"
#include "identity/LegacyInstanceTerminator.h"
#include "support/SpawnedProcess.h"
#include "support/PrintTerminationResult.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

namespace parlo {
namespace {

// Another copy on the private bus: the bus_name_holder stand-in owning `name`, which says "ready"
// or "refused".
test::SpawnedProcess holder(const std::string& name, const std::string& mode, const std::string& busAddress) {
    // Any inherited session bus address is dropped, so the holder can only reach the private bus
    // address added below.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) environment.emplace_back(*e);
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    return test::SpawnedProcess({PARLO_BUS_NAME_HOLDER, name, mode}, environment);
}

// Waits while keeping the event loop turning, as the application does at start.
void spinningSleep(double seconds) {
    // The sleep blocks the thread, so processEvents afterwards handles whatever bus traffic queued
    // up during it. Every terminator poll passes through here.
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    QCoreApplication::processEvents();
}

class SessionBusApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty address means the private bus daemon did not start, and no test here can run.
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), connectionName()));
        ASSERT_TRUE(connection_->isConnected());
    }
    // The connection object is destroyed before the named connection is disconnected, so the next
    // test can connect again under the same name.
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
    // A "quit" copy ends on SIGTERM and needs no kill. An "ignore" copy ignores SIGTERM and ends
    // only on SIGKILL, so it counts as force-terminated but not as a survivor. reap returns the
    // signal that ended the child.
    for (const Case& c : {Case{"quit", {1, 0, {}}, SIGTERM}, Case{"ignore", {1, 1, {}}, SIGKILL}}) {
        SCOPED_TRACE(c.mode);
        auto copy = holder("org.parlo.test.Copy", c.mode, bus_.address());
        ASSERT_EQ(copy.readLine(), "ready");
        SessionBusApplications applications(*connection_);
        const auto found = applications.withBundleIdentifier("org.parlo.test.Copy");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->processIdentifier(), copy.pid());
        EXPECT_FALSE(found[0]->isTerminated());
        // The stopped copy stays a zombie until reaped below: it must count as terminated anyway.
        const auto result = LegacyInstanceTerminator::terminatePreviousInstances(static_cast<std::int32_t>(::getpid()),
                                                                                 found, 10, 10, 0.05, spinningSleep);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(copy.reap(), c.endedBy);
    }
}

TEST_F(SessionBusApplicationsTest, OurClaimIsFoundAsThisProcessAndThePredecessorIsStopped) {
    PARLO_REQUIRE_TEST_ENV();
    SessionBusApplications applications(*connection_);
    EXPECT_TRUE(applications.withBundleIdentifier(std::string(AppIdentity::bundleIdentifier)).empty());
    // Once this process owns the app's name, a second copy asking for it is refused.
    ASSERT_TRUE(applications.claimBundleIdentifier());
    auto second = holder(std::string(AppIdentity::bundleIdentifier), "quit", bus_.address());
    EXPECT_EQ(second.readLine(), "refused");
    auto predecessor = holder(std::string(AppIdentity::predecessorBundleIdentifier), "quit", bus_.address());
    ASSERT_EQ(predecessor.readLine(), "ready");

    // Our own claim is found with this process's id. The terminator skips it and stops only the
    // predecessor, which ends on SIGTERM.
    const auto ours = applications.withBundleIdentifier(std::string(AppIdentity::bundleIdentifier));
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0]->processIdentifier(), ::getpid());
    const auto result = LegacyInstanceTerminator::terminatePreviousInstances(applications, spinningSleep);
    EXPECT_EQ(result, (LegacyInstanceTerminationResult{1, 0, {}}));
    EXPECT_EQ(predecessor.reap(), SIGTERM);
}

// The connection points at a socket that does not exist, so lookups come back empty and claiming
// fails. The inner scope destroys applications before disconnectFromBus.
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
