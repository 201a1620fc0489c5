#include "DisplayLoss.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace parlo::app {

namespace {

std::function<void()>& cleanUpStep() {
    static std::function<void()> step;
    return step;
}

bool onMainThread() {
    const auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

[[noreturn]] void endOnMainThread() {
    static bool ending = false;  // main thread only; a second broken call inside the clean-up ends here
    if (!ending) {
        ending = true;
        std::fputs("Error: the X display went away; Parlo stopped.\n", stderr);
        if (auto& step = cleanUpStep()) step();
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// Xlib calls this on the thread whose request found the connection broken; returning would let it
// call exit() there.
int onBrokenConnection(Display*) {
    if (onMainThread()) endOnMainThread();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { endOnMainThread(); }, Qt::QueuedConnection);
    // The main thread ends the process; should it be stuck, the process still ends, uncleaned.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::fputs("Error: the X display went away; Parlo stopped.\n", stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}

// Qt's X11 platform calls exit() on the main thread once its own connection is broken; registered
// after Qt and its plugins, this runs before any of their destructors.
void onExit() {
    if (onMainThread()) endOnMainThread();
}

// Qt says the connection broke in its own words just before it exits; the line above says it once.
QtMessageHandler previousHandler = nullptr;
void quietBrokenConnection(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("The X11 connection broke"))) return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void DisplayLoss::install(std::function<void()> cleanUp) {
    cleanUpStep() = std::move(cleanUp);
    XSetIOErrorHandler(onBrokenConnection);
    std::atexit(onExit);
    previousHandler = qInstallMessageHandler(quietBrokenConnection);
}

}  // namespace parlo::app
