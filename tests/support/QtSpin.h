#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace parlo::test {

// Runs the Qt event loop until `done` holds or ten seconds pass; the last answer of `done`.
inline bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

}  // namespace parlo::test
