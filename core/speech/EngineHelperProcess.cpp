#include "speech/EngineHelperProcess.h"

#include "speech/EngineEnvironment.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace parlo {

namespace {

// Writing to a helper that has died raises SIGPIPE, which would end Parlo. The signal is held back
// on this thread for the write, and one it caused is taken off again before it is let through.
bool writeWithoutSigpipe(int fd, const std::string& bytes) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    const bool alreadyPending = sigismember(&pendingBefore, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool written = EngineProtocol::writeAll(fd, bytes);
    if (!written && !alreadyPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

}  // namespace

std::unique_ptr<EngineHelperProcess> EngineHelperProcess::start(const std::filesystem::path& program,
                                                                const std::vector<std::string>& arguments) {
    int toHelper = -1;
    int fromHelper = -1;
    ChildProcess child = ChildProcess::startConnected(program, arguments, toHelper, fromHelper, engineEnvironment());
    return std::unique_ptr<EngineHelperProcess>(new EngineHelperProcess(std::move(child), toHelper, fromHelper));
}

EngineHelperProcess::EngineHelperProcess(ChildProcess child, int toHelper, int fromHelper)
    : child_(std::move(child)), toHelper_(toHelper), fromHelper_(fromHelper), reader_(fromHelper) {}

EngineHelperProcess::~EngineHelperProcess() { stop(); }

void EngineHelperProcess::stop() {
    // Closing its input lets the helper end by itself; one that does not is ended.
    ::close(toHelper_);
    ::close(fromHelper_);
    for (int i = 0; i < 50 && !child_.hasExited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child_.stop(SIGKILL);
}

bool EngineHelperProcess::hasExited() { return child_.hasExited(); }

EngineHelperProcess::Outcome EngineHelperProcess::exchange(const EngineRequest& request, EngineAnswer& answer,
                                                           std::chrono::milliseconds timeout) {
    if (!writeWithoutSigpipe(toHelper_, EngineProtocol::encode(request))) return Outcome::gone;
    switch (reader_.read(answer, timeout, timeout)) {
    case EngineProtocol::Reader::Status::ok: return Outcome::answered;
    case EngineProtocol::Reader::Status::endOfFile: return Outcome::gone;
    case EngineProtocol::Reader::Status::timedOut: return Outcome::timedOut;
    case EngineProtocol::Reader::Status::garbage: break;
    }
    return Outcome::garbage;
}

}  // namespace parlo
