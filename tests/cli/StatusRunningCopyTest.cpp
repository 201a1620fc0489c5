// `parlo status` beside a running copy: the routes printed are the ones the running copy has (the
// key the desktop gave it, a consent the desktop refused, here), in place of what a probe from
// outside can tell. The running copy's real bus object answers, on a bus of the test's own.
#include "PushToTalkBusService.h"
#include "identity/AppIdentity.h"

#include "support/PrivateBus.h"
#include "support/QtTestMain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

namespace parlo {
namespace {

constexpr const char* refusal =
    "none: the desktop declined Parlo's request to press the paste keys, so dictations stay on the clipboard: "
    "choose \"Allow Paste Keys…\" in the Parlo menu to be asked again";
constexpr const char* hotkeyRoute =
    "Ctrl+Alt+P through the desktop's shortcut \"Parlo: push to talk\" (its key is changed in the desktop's "
    "shortcut settings)";
constexpr const char* probedPaste = "Paste route:  X11 clipboard and XTEST keys\n";

// Runs a parlo command (`parlo status`) against the bus while this process answers on it.
std::string run(const std::string& busAddress, const QStringList& arguments = {QStringLiteral("status")}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PARLO_EXECUTABLE), arguments);
    QElapsedTimer elapsed;
    elapsed.start();
    // Generous: a busy machine is slow to start a process.
    while (process.state() != QProcess::NotRunning && elapsed.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    return process.readAllStandardOutput().toStdString();
}

TEST(StatusWithARunningCopy, PrintsTheRunningCopysRoutesInPlaceOfTheProbedOnes) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const std::string withoutCopy = run(bus.address());
    EXPECT_NE(withoutCopy.find(probedPaste), std::string::npos) << withoutCopy;

    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("running-copy"));
        ASSERT_TRUE(connection.registerService(QString::fromUtf8(AppIdentity::bundleIdentifier.data(),
                                                                 AppIdentity::bundleIdentifier.size())));
        PushToTalkBusService::Actions answers;
        answers.hotkeyRoute = [] { return std::string(hotkeyRoute); };
        answers.pasteRoute = [] { return std::string(refusal); };
        PushToTalkBusService service(std::move(answers), connection);
        ASSERT_TRUE(service.isExported());
        const std::string withCopy = run(bus.address());
        EXPECT_NE(withCopy.find("\nHotkey route: " + std::string(hotkeyRoute) + "\nPaste route:  " + refusal + "\n"),
                  std::string::npos)
            << withCopy;
        EXPECT_EQ(withCopy.find("Hotkey route: fn"), std::string::npos) << "one hotkey route, the running copy's";
        EXPECT_EQ(withCopy.find(probedPaste), std::string::npos) << "one paste route, the running copy's";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("running-copy"));
}

// Where the desktop's shortcut serves the key, `parlo set-hotkey` saves Parlo's setting but says
// that the key that fires is changed elsewhere; a running copy that fires the setting itself gets
// no such note.
TEST(StatusWithARunningCopy, SetHotkeySaysWhereTheDesktopsShortcutIsChanged) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const std::string note = "Note: on this desktop the key that fires is the desktop's shortcut \"Parlo: push to talk\"";
    for (const std::string route : {std::string(hotkeyRoute), std::string("F5 through evdev (1 keyboard)")}) {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("running-copy"));
        ASSERT_TRUE(connection.registerService(QString::fromUtf8(AppIdentity::bundleIdentifier.data(),
                                                                 AppIdentity::bundleIdentifier.size())));
        {
            PushToTalkBusService::Actions answers;
            answers.hotkeyRoute = [route] { return route; };
            PushToTalkBusService service(std::move(answers), connection);
            ASSERT_TRUE(service.isExported());
            const std::string out = run(bus.address(), {QStringLiteral("set-hotkey"), QStringLiteral("f6")});
            EXPECT_TRUE(out.starts_with("Hotkey set to: f6\n")) << out;
            EXPECT_EQ(out.find(note) != std::string::npos, route == hotkeyRoute) << route << "\n" << out;
        }
        connection.unregisterService(QString::fromUtf8(AppIdentity::bundleIdentifier.data(),
                                                       AppIdentity::bundleIdentifier.size()));
        QDBusConnection::disconnectFromBus(QStringLiteral("running-copy"));
    }
}

}  // namespace
}  // namespace parlo
