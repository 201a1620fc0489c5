#include "LogindPowerEvents.h"

#include "support/PrivateBus.h"
#include "support/QtSpin.h"
#include "support/QtTestMain.h"
#include "support/TempHome.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <memory>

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
