// `parlo ptt`'s call, made through libdbus, against the object the running application exports
// through Qt, on a bus of the test's own: a name, path or interface the two do not share, or a bus
// error read as the wrong outcome, shows here.
#include "linux/bus/PushToTalkCall.h"

#include "PushToTalkBusService.h"
#include "identity/AppIdentity.h"
#include "support/PrivateBus.h"
#include "support/QtTestMain.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <string>

namespace parlo {
namespace {

using Outcome = PushToTalkCall::Outcome;

// The call blocks and the copy answers on this thread's event loop, so the call runs on another.
PushToTalkCall callAnswered(const char* method) {
    auto pending = std::async(std::launch::async, [method] { return PushToTalkCall::send(method); });
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pending.get();
}

TEST(PushToTalkCall, ReachesTheCopysObjectAndTellsACopyThatIsNotThereFromOneThatFailed) {
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty());
    test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    QDBusConnection copy = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "copy");
    ASSERT_TRUE(copy.isConnected());

    EXPECT_EQ(callAnswered("Press").outcome, Outcome::notRunning) << "no copy on the bus";
    ASSERT_TRUE(copy.registerService(QString::fromUtf8(AppIdentity::bundleIdentifier.data(),
                                                       static_cast<int>(AppIdentity::bundleIdentifier.size()))));
    EXPECT_EQ(callAnswered("Press").outcome, Outcome::notRunning) << "a copy still starting: its name, no object";

    std::string seen;
    {
        PushToTalkBusService service({.press = [&] { seen += "p"; },
                                      .release = [&] { seen += "r"; },
                                      .toggle = [&] { seen += "t"; },
                                      .hotkeyRoute = {}},
                                     copy);
        ASSERT_TRUE(service.isExported());
        for (const char* method : {"Press", "Release", "Toggle"}) {
            const auto call = callAnswered(method);
            EXPECT_EQ(call.outcome, Outcome::done) << method << ": " << call.error;
        }
        EXPECT_EQ(seen, "prt");

        // A copy whose main thread does not come back: the call gives up after its deadline, with the
        // bus's words for the user.
        const auto stuck = PushToTalkCall::send("Press");
        EXPECT_EQ(stuck.outcome, Outcome::failed);
        EXPECT_FALSE(stuck.error.empty());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(callAnswered("Release").outcome, Outcome::notRunning) << "a copy stopping: its object gone first";
    QDBusConnection::disconnectFromBus("copy");
}

}  // namespace
}  // namespace parlo
