#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace parlo {

// Turns process signalNumbers into calls on the main thread. The raw handler only writes the signal's
// number into a pipe; the event loop reads it and calls `handler` there, where printing, quitting
// and exiting are safe. Create on the main thread after the QCoreApplication; one at a time. The
// signalNumbers' previous handling is restored when the notifier is destroyed.
class UnixSignalNotifier {
public:
    using Handler = std::function<void(int signal)>;

    explicit UnixSignalNotifier(Handler handler, const std::vector<int>& signalNumbers = {SIGINT, SIGTERM});
    ~UnixSignalNotifier();
    UnixSignalNotifier(const UnixSignalNotifier&) = delete;
    UnixSignalNotifier& operator=(const UnixSignalNotifier&) = delete;

private:
    void drain();

    Handler handler_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::vector<std::pair<int, struct sigaction>> previous_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace parlo
