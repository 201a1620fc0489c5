#include "LogindPowerEvents.h"

#include "support/PrivateBus.h"
#include "support/QtSpin.h"
#include "support/QtTestMain.h"
#include "support/TempHome.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>

#include <memory>
#include <poll.h>
#include <unistd.h>

namespace parlo {
namespace {

using Event = PowerEvents::Event;

using test::spinUntil;

// Connections to a private bus that stands in for the system bus; named so they can be closed.
class Connections {
public:
    explicit Connections(std::string address) : address_(std::move(address)) {}
    ~Connections() {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
    }
    QDBusConnection open(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    }

private:
    std::string address_;
    std::vector<QString> names_;
};

void emitPrepareForSleep(QDBusConnection& from, bool start) {
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"));
    signal << start;
    ASSERT_TRUE(from.send(signal));
    // A round trip: once it returns, the bus has routed the signal.
    ASSERT_TRUE(from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
}

TEST(LogindPowerEvents, TheLoginManagersSignalReachesObserversOnTheMainThread) {
    PARLO_REQUIRE_TEST_ENV();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    Connections connections(bus.address());
    auto manager = connections.open(QStringLiteral("login-manager"));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.login1")));
    auto impostor = connections.open(QStringLiteral("impostor"));
    auto listener = connections.open(QStringLiteral("listener"));

    std::vector<std::pair<Event, bool>> seen;  // event, on the main thread
    auto record = [&](Event event) {
        return [&seen, event] {
            seen.emplace_back(event, QThread::currentThread() == QCoreApplication::instance()->thread());
        };
    };
    LogindPowerEvents events(listener);
    ASSERT_TRUE(events.isListening());
    events.addObserver(Event::willSleep, record(Event::willSleep));
    const auto wake = events.addObserver(Event::didWake, record(Event::didWake));
    // Once the bus answers the listener, its subscription is in place.
    ASSERT_TRUE(listener.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());

    emitPrepareForSleep(manager, true);
    emitPrepareForSleep(manager, false);
    ASSERT_TRUE(spinUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<std::pair<Event, bool>>{{Event::willSleep, true}, {Event::didWake, true}}));

    // Only the login manager may put the application to sleep; a removed observer hears nothing.
    seen.clear();
    emitPrepareForSleep(impostor, true);
    events.removeObserver(wake);
    emitPrepareForSleep(manager, false);
    emitPrepareForSleep(manager, true);
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::pair<Event, bool>>{{Event::willSleep, true}}));
}

// A login manager's Inhibit as the real one hands it out: each delay lock is the write end of a
// pipe whose read end the manager keeps, so it sees the moment the last holder closes it.
class StandInLoginManager : public QDBusVirtualObject {
public:
    ~StandInLoginManager() override {
        for (const int fd : readEnds_) ::close(fd);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Inhibit")) return false;
        requests.push_back(message.arguments());
        int ends[2];
        if (::pipe(ends) != 0) return false;
        readEnds_.push_back(ends[0]);
        {
            const QDBusUnixFileDescriptor handedOut(ends[1]);  // a copy travels with the reply
            connection.send(message.createReply(QVariant::fromValue(handedOut)));
        }
        ::close(ends[1]);
        return true;
    }
    // Whether the lock handed out as number `index` is still held by someone.
    bool held(std::size_t index) const {
        pollfd fd{readEnds_.at(index), POLLIN, 0};
        return ::poll(&fd, 1, 0) == 0;  // a closed write end makes the read end readable (end of file)
    }
    std::size_t handedOut() const { return readEnds_.size(); }

    std::vector<QVariantList> requests;

private:
    std::vector<int> readEnds_;
};

TEST(LogindPowerEvents, HoldsASleepDelayWhileAwakeAndLetsGoOnlyAfterTheSleepObserversRan) {
    PARLO_REQUIRE_TEST_ENV();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    Connections connections(bus.address());
    auto manager = connections.open(QStringLiteral("login-manager"));
    StandInLoginManager loginManager;
    ASSERT_TRUE(manager.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &loginManager));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.login1")));
    auto listener = connections.open(QStringLiteral("listener"));

    auto events = std::make_unique<LogindPowerEvents>(listener);
    ASSERT_TRUE(spinUntil([&] { return events->holdsSleepDelay(); }));
    ASSERT_EQ(loginManager.handedOut(), 1u);
    const QVariantList& request = loginManager.requests.front();
    ASSERT_EQ(request.size(), 4);
    EXPECT_EQ(request[0].toString(), "sleep");
    EXPECT_EQ(request[3].toString(), "delay");
    EXPECT_TRUE(loginManager.held(0));

    std::vector<bool> heldWhileObserving;
    events->addObserver(Event::willSleep, [&] { heldWhileObserving.push_back(loginManager.held(0)); });
    emitPrepareForSleep(manager, true);
    ASSERT_TRUE(spinUntil([&] { return !loginManager.held(0); })) << "the system would wait for us until its timeout";
    EXPECT_EQ(heldWhileObserving, std::vector<bool>{true}) << "the microphone is released before the system sleeps";
    EXPECT_EQ(loginManager.handedOut(), 1u) << "no new lock while asleep";

    emitPrepareForSleep(manager, false);
    ASSERT_TRUE(spinUntil([&] { return loginManager.handedOut() == 2 && events->holdsSleepDelay(); }));
    EXPECT_TRUE(loginManager.held(1));

    // Quitting lets the system sleep at once.
    events.reset();
    EXPECT_FALSE(loginManager.held(1));
}

TEST(LogindPowerEvents, WithoutABusObserversAreKeptAndNeverCalled) {
    test::TempHome home;
    Connections connections("unix:path=" + (home.path() / "no-bus").string());
    LogindPowerEvents events(connections.open(QStringLiteral("no-bus")));
    EXPECT_FALSE(events.isListening());
    bool called = false;
    const auto token = events.addObserver(Event::willSleep, [&] { called = true; });
    QCoreApplication::processEvents();
    events.removeObserver(token);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace parlo
