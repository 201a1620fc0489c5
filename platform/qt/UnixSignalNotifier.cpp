/*
 * Brings signals to the Qt event loop through a pipe. The raw handler writes the signal number
 * into a non-blocking pipe, a QSocketNotifier on the read end wakes the loop, and drain passes
 * each byte to the handler. The process-wide pipeWriteEnd is what ties the raw handler to the
 * single live instance.
 */
#include "UnixSignalNotifier.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace parlo {

namespace {

// The only state the raw handler touches; a lock-free atomic is safe to read there.
std::atomic<int> pipeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal) {
    // write may change errno, so it is restored for the code the signal interrupted.
    const int savedErrno = errno;
    const int fd = pipeWriteEnd.load();
    // Each signal is one byte; SIGTERM, 15, is written as byte 15.
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: the loop already has signalNumbers to read.
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

UnixSignalNotifier::UnixSignalNotifier(Handler handler, const std::vector<int>& signalNumbers)
    : handler_(std::move(handler)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot create the signal pipe");
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    int expected = -1;
    // Claims the global write end only while no other instance holds it; otherwise this pipe is
    // closed and the constructor throws.
    if (!pipeWriteEnd.compare_exchange_strong(expected, writeEnd_)) {
        ::close(readEnd_);
        ::close(writeEnd_);
        throw std::logic_error("Only one UnixSignalNotifier may exist at a time");
    }
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : signalNumbers) {
        struct sigaction old {};
        // Only signals whose handler was actually installed are remembered, so the destructor
        // restores just those.
        if (::sigaction(signal, &action, &old) == 0) previous_.emplace_back(signal, old);
    }
}

UnixSignalNotifier::~UnixSignalNotifier() {
    // Handlers are put back and the global end cleared before the pipe's descriptors are closed,
    // so the raw handler stops writing first.
    for (const auto& [signal, old] : previous_) ::sigaction(signal, &old, nullptr);
    pipeWriteEnd.store(-1);
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
}

void UnixSignalNotifier::drain() {
    unsigned char bytes[64];
    ssize_t count;
    // The read end is non-blocking, so the loop ends when the pipe is empty instead of waiting.
    while ((count = ::read(readEnd_, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i) handler_(bytes[i]);
}

}  // namespace parlo
