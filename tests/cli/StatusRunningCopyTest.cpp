// `parlo status` beside a running copy: the paste route printed is the one the running copy has (a
// consent the desktop refused, here), in place of what a probe from outside can tell, and the copy's
// hotkey line follows. The running copy's real bus object answers, on a bus of the test's own.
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
constexpr const char* hotkeyLine = "Hotkey: Ctrl+Alt+P, the key the desktop gives Parlo's push-to-talk shortcut.";
constexpr const char* probedPaste = "Paste route:  X11 clipboard and XTEST keys\n";

// Runs `parlo status` against the bus while this process answers on it.
std::string status(const std::string& busAddress) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PARLO_EXECUTABLE), {QStringLiteral("status")});
    QElapsedTimer elapsed;
    elapsed.start();
    // Generous: a busy machine is slow to start a process.
    while (process.state() != QProcess::NotRunning && elapsed.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    return process.readAllStandardOutput().toStdString();
}

TEST(StatusWithARunningCopy, PrintsTheRunningCopysPasteRouteInPlaceOfTheProbedOne) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const std::string withoutCopy = status(bus.address());
    EXPECT_NE(withoutCopy.find(probedPaste), std::string::npos) << withoutCopy;

    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("running-copy"));
        ASSERT_TRUE(connection.registerService(QString::fromUtf8(AppIdentity::bundleIdentifier.data(),
                                                                 AppIdentity::bundleIdentifier.size())));
        PushToTalkBusService::Actions answers;
        answers.hotkeyRoute = [] { return std::string(hotkeyLine); };
        answers.pasteRoute = [] { return std::string(refusal); };
        PushToTalkBusService service(std::move(answers), connection);
        ASSERT_TRUE(service.isExported());
        const std::string withCopy = status(bus.address());
        EXPECT_NE(withCopy.find("\nPaste route:  " + std::string(refusal) + "\n" + hotkeyLine + "\n"),
                  std::string::npos)
            << withCopy;
        EXPECT_EQ(withCopy.find(probedPaste), std::string::npos) << "one paste route, the running copy's";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("running-copy"));
}

}  // namespace
}  // namespace parlo
