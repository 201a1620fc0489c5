#include "ParloApplication.h"

#include "DesktopBackends.h"
#include "DisplayLoss.h"
#include "SessionBusApplications.h"
#include "UnixSignalNotifier.h"
#include "DesktopSession.h"
#include "wayland/PushToTalkKeyMonitor.h"
#include "wayland/WaylandSession.h"
#include "identity/AppIdentity.h"
#include "identity/DaemonInstanceLock.h"
#include "identity/LegacyInstanceTerminator.h"
#include "config/HotkeyWarnings.h"
#include "ports/ChildProcess.h"
#include "text/Diagnostics.h"
#include "keys/KeyCodes.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <system_error>
#include <unistd.h>

namespace parlo::app {

namespace {

void printTo(std::FILE* stream, const std::string& line) {
    if (stream == stderr) Diagnostics::printErrorLine(line);
    else Diagnostics::printLine(line);
}

// Waits while the main thread keeps serving its event loop, as the terminator's polls want.
void serveEventsFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void stopPreviousInstances(SessionBusApplications& running) {
    const LegacyInstanceTerminationResult result =
        LegacyInstanceTerminator::terminatePreviousInstances(running, serveEventsFor);
    if (result.foundCount > 0) printTo(stdout, "Stopped " + std::to_string(result.foundCount) + " previous instance(s).");
    if (result.remainingProcessIdentifiers.empty()) return;
    std::string ids;
    for (const std::int32_t pid : result.remainingProcessIdentifiers) {
        if (!ids.empty()) ids += ", ";
        ids += std::to_string(pid);
    }
    printTo(stderr, "Could not stop previous process(es): " + ids + ".");
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int cmdStart(int argc, char** argv) {
    std::string choiceError;
    const auto session = chooseDesktopSession(std::getenv("PARLO_DESKTOP"), std::getenv("WAYLAND_DISPLAY"), choiceError);
    if (!session) {
        printTo(stderr, choiceError);
        return 1;
    }
    // Qt would abort with a message about platform plugins; say what is missing instead.
    if (*session == DesktopSession::x11 && !DesktopBackends::canOpenDisplay()) {
        printTo(stderr, "Error: Parlo needs an X11 display: start it in an X11 session, or under XWayland "
                        "with DISPLAY set.");
        return 1;
    }
    if (*session == DesktopSession::wayland && !WaylandSession::connect()) {
        printTo(stderr, "Error: Parlo cannot reach the Wayland compositor named by WAYLAND_DISPLAY.");
        return 1;
    }

    std::unique_ptr<DaemonInstanceLock> lock;
    try {
        lock = DaemonInstanceLock::acquire();
    } catch (const std::system_error& error) {
        printTo(stderr, std::string("Error: could not acquire the Parlo instance lock: ") + error.what());
        return 1;
    }
    if (!lock) {
        printTo(stderr, "Parlo is already running.");
        return 0;
    }

    // The windows go where the keys and pastes go.
    if (*session == DesktopSession::x11) qputenv("QT_QPA_PLATFORM", "xcb");
    else qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::name.data(), AppIdentity::name.size()));
    QApplication::setOrganizationName(QApplication::applicationName());
    // An accessory application: no window of its own keeps it alive or ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    SessionBusApplications running;
    stopPreviousInstances(running);
    running.claimBundleIdentifier();

    if (*session == DesktopSession::x11) {
        if (DesktopBackends::isWaylandSession())
            printTo(stdout, "Note: on a Wayland session the hotkey and the paste reach X11 applications only.");
        if (const auto hasFn = DesktopBackends::makeKeyboardProbe()->hasKey(KeyCodes::fn))
            if (const auto warning = HotkeyWarnings::missingFnKey(Config::load(), *hasFn)) printTo(stderr, *warning);
    }

    auto backends = DesktopBackends::build(*session, [] {
        printTo(stderr, "Error: the Wayland compositor went away; Parlo stops.");
        QCoreApplication::exit(1);
    });
    if (!backends) {
        printTo(stderr, "Error: Parlo cannot reach the Wayland compositor named by WAYLAND_DISPLAY.");
        return 1;
    }
    if (!backends->startLine.empty()) printTo(stdout, backends->startLine);
    auto delegate = AppDelegate::create(backends->environment);
    backends->followHotkeys([weak = std::weak_ptr<AppDelegate>(delegate)] {
        const auto owner = weak.lock();
        const auto config = owner ? owner->config() : std::nullopt;
        return config ? config->hotkeys : std::vector<HotkeyConfig>{};
    });
    backends->pushToTalk->setToggleMode([weak = std::weak_ptr<AppDelegate>(delegate)] {
        const auto owner = weak.lock();
        const auto config = owner ? owner->config() : std::nullopt;
        return config && config->toggleMode.value_or(false);
    });

    UnixSignalNotifier quitOnSignal([](int signal) {
        if (signal == SIGINT) printTo(stdout, "\nStopping Parlo...");
        QCoreApplication::exit(0);
    });

    // The Wayland backends watch their own connection and end through the normal quit.
    if (*session == DesktopSession::x11)
        DisplayLoss::install([&] {
            delegate->applicationWillTerminate();
            ChildProcess::terminateRunning();
            lock.reset();
        });

    delegate->applicationDidFinishLaunching();
    const int status = QApplication::exec();
    delegate->applicationWillTerminate();
    ChildProcess::terminateRunning();
    lock.reset();

    // Worker threads may be blocked in a download or an engine run that nobody waits for any more;
    // joining them would hold the process (and the user's terminal) until they end.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace parlo::app
