#include "speech/EngineHelperProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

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
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), program.string());
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        throw std::system_error(error, std::generic_category(), program.string());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever signals the starting thread holds back, the helper starts with none held back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> storage{program.string()};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        throw std::system_error(error, std::generic_category(), program.string());
    }
    return std::unique_ptr<EngineHelperProcess>(new EngineHelperProcess(pid, in[1], out[0]));
}

EngineHelperProcess::EngineHelperProcess(pid_t pid, int toHelper, int fromHelper)
    : pid_(pid), toHelper_(toHelper), fromHelper_(fromHelper), reader_(fromHelper) {}

EngineHelperProcess::~EngineHelperProcess() { stop(); }

void EngineHelperProcess::stop() {
    // Closing its input lets the helper end by itself; one that does not is ended.
    ::close(toHelper_);
    ::close(fromHelper_);
    for (int i = 0; i < 50 && !hasExited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!hasExited()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
    }
}

bool EngineHelperProcess::hasExited() {
    if (reaped_) return true;
    int status = 0;
    pid_t result;
    while ((result = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (result == pid_ || result < 0) reaped_ = true;
    return reaped_;
}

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
