/*
 * Runs `parlo start`. It checks the chosen desktop and stops with status 1 on a choice or start
 * error, then takes the instance lock and creates the QApplication on the desktop's window
 * platform. It stops older copies, claims the bus name, then builds the backends and the
 * AppDelegate. Teardown runs in the same order on both paths, after the event loop or when the
 * display ends: the delegate's termination, then the child processes, then the lock. The process
 * then ends through `_Exit`, so no static destructors or thread joins run.
 */
#include "ParloApplication.h"

#include "Desktop.h"
#include "DesktopBackends.h"
#include "SessionBusApplications.h"
#include "UnixSignalNotifier.h"
#include "wayland/PushToTalkKeyMonitor.h"
#include "identity/AppIdentity.h"
#include "identity/DaemonInstanceLock.h"
#include "identity/LegacyInstanceTerminator.h"
#include "ports/ChildProcess.h"
#include "text/Diagnostics.h"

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
    // Error lines go through the error printer; every other stream is treated as standard output.
    if (stream == stderr) Diagnostics::printErrorLine(line);
    else Diagnostics::printLine(line);
}

// Waits while the main thread keeps serving its event loop, as the terminator's polls want.
void serveEventsFor(double seconds) {
    QEventLoop loop;
    // Seconds become whole milliseconds by truncation, so 0.25 waits 250 ms; until the timer quits
    // the loop, queued events keep being served.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void stopPreviousInstances(SessionBusApplications& running) {
    const LegacyInstanceTerminationResult result =
        LegacyInstanceTerminator::terminatePreviousInstances(running, serveEventsFor);
    if (result.foundCount > 0) printTo(stdout, "Stopped " + std::to_string(result.foundCount) + " previous instance(s).");
    if (result.remainingProcessIdentifiers.empty()) return;
    std::string ids;
    // The remaining process ids are joined with commas, for example 12 and 34 become "12, 34".
    for (const std::int32_t pid : result.remainingProcessIdentifiers) {
        if (!ids.empty()) ids += ", ";
        ids += std::to_string(pid);
    }
    printTo(stderr, "Could not stop previous process(es): " + ids + ".");
    // `_Exit` does not flush stdio, so the message is flushed first. The exit status is 0 even
    // though older copies remain.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int cmdStart(int argc, char** argv) {
    std::string choiceError;
    const auto desktop = chooseDesktop(choiceError);
    if (!desktop) {
        printTo(stderr, choiceError);
        return 1;
    }
    if (const auto error = desktop->startError()) {
        printTo(stderr, *error);
        return 1;
    }

    std::unique_ptr<DaemonInstanceLock> lock;
    try {
        lock = DaemonInstanceLock::acquire();
    } catch (const std::system_error& error) {
        printTo(stderr, std::string("Error: could not acquire the Parlo instance lock: ") + error.what());
        return 1;
    }
    // A null lock means another copy holds it; this counts as success, not as an error.
    if (!lock) {
        printTo(stderr, "Parlo is already running.");
        return 0;
    }

    // The platform must be in the environment before the QApplication is constructed, which reads
    // it.
    qputenv("QT_QPA_PLATFORM", desktop->windowPlatform());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::name.data(), AppIdentity::name.size()));
    QApplication::setOrganizationName(QApplication::applicationName());
    // An accessory application: no window of its own keeps it alive or ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    SessionBusApplications running;
    stopPreviousInstances(running);
    // The bundle name is claimed only after older copies are stopped, so their hold on it has
    // ended.
    running.claimBundleIdentifier();

    desktop->sayBeforeStart();
    auto backends = DesktopBackends::build(*desktop);
    if (!backends->startLine.empty()) printTo(stdout, backends->startLine);
    auto delegate = AppDelegate::create(backends->environment);
    // Set after the delegate exists; until then the bus's HotkeyRoute reads an unset summary and
    // answers empty. The weak pointer keeps the backends from owning the delegate.
    backends->hotkeySummary = [weak = std::weak_ptr<AppDelegate>(delegate)] {
        const auto owner = weak.lock();
        const auto config = owner ? owner->config() : std::nullopt;
        return config ? config->hotkeySummary() : std::string();
    };
    // Toggle mode is off when the delegate is gone, has no config, or leaves `toggleMode` unset.
    backends->pushToTalk->setToggleMode([weak = std::weak_ptr<AppDelegate>(delegate)] {
        const auto owner = weak.lock();
        const auto config = owner ? owner->config() : std::nullopt;
        return config && config->toggleMode.value_or(false);
    });

    // Every signal it reports ends the event loop with status 0; only SIGINT prints the stopping
    // line first.
    UnixSignalNotifier quitOnSignal([](int signal) {
        if (signal == SIGINT) printTo(stdout, "\nStopping Parlo...");
        QCoreApplication::exit(0);
    });

    // Captures the locals by reference, so the callback must run while this function's frame is
    // still live. Resetting an already reset lock does nothing.
    desktop->endWithDisplay([&] {
        delegate->applicationWillTerminate();
        ChildProcess::terminateRunning();
        lock.reset();
    });

    delegate->applicationDidFinishLaunching();
    // Blocks until `quit` or `exit` is called, from the status item, the settings or a signal.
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
