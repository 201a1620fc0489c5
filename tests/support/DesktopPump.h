#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace parlo::test {

// Waits while this process keeps serving its Qt event loop (it may own a selection another
// process is reading).
inline void pumpFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 10000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMilliseconds) return false;
        pumpFor(20);
    }
    return true;
}

}  // namespace parlo::test
