/*
 * Tests UnixSignalNotifier, which catches SIGINT and SIGTERM and calls its handler later on the
 * main thread through the Qt event loop. spinUntil turns the loop until a condition holds. Only
 * one notifier may exist at a time, and destroying it brings back the signal handling that was
 * there before.
 */
#include "UnixSignalNotifier.h"

#include "support/QtSpin.h"
#include "support/QtTestMain.h"

#include <QThread>

#include <thread>
#include <unistd.h>

namespace parlo {
namespace {

using test::spinUntil;

struct Delivery {
    int signal;
    bool onMainThread;
};

TEST(UnixSignalNotifier, SignalsFromAnyThreadReachTheHandlerOnTheMainThread) {
    std::vector<Delivery> deliveries;
    UnixSignalNotifier notifier([&](int signal) {
        deliveries.push_back({signal, QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    // Were the signals not caught, their default action would end the test here.
    ::raise(SIGINT);
    // The signal is sent from another thread, which is joined before spinning, so delivery must
    // still land on the main thread.
    std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
    ASSERT_TRUE(spinUntil([&] { return deliveries.size() >= 2; }));
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].signal, SIGINT);
    EXPECT_EQ(deliveries[1].signal, SIGTERM);
    EXPECT_TRUE(deliveries[0].onMainThread);
    EXPECT_TRUE(deliveries[1].onMainThread);
}

// This is a sig_atomic_t because it is written from inside a signal handler.
volatile std::sig_atomic_t earlierHandlerRan = 0;

TEST(UnixSignalNotifier, OneAtATimeAndThePreviousHandlingComesBack) {
    struct sigaction earlier {}, saved {};
    earlier.sa_handler = [](int) { earlierHandlerRan = 1; };
    sigemptyset(&earlier.sa_mask);
    ::sigaction(SIGINT, &earlier, &saved);
    int calls = 0;
    {
        UnixSignalNotifier notifier([&](int) { ++calls; });
        // While one notifier is alive, making a second throws std::logic_error.
        EXPECT_THROW(UnixSignalNotifier([](int) {}), std::logic_error);
        ::raise(SIGINT);
        ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
        EXPECT_EQ(earlierHandlerRan, 0);
    }
    ::raise(SIGINT);
    EXPECT_EQ(earlierHandlerRan, 1);
    // Turning the loop after the notifier is gone must not deliver the later SIGINT to its
    // handler, so calls stays 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    ::sigaction(SIGINT, &saved, nullptr);
    // A notifier can be made again once the last one is gone.
    UnixSignalNotifier again([](int) {});
}

}  // namespace
}  // namespace parlo
