#include "ports/ChildProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace parlo {

namespace {

using Clock = std::chrono::steady_clock;

// Children that work for this process and must not outlive it: those run() waits for and those
// start() keeps. A pid leaves the set before it is reaped, so a late terminateRunning() can never
// signal a recycled pid.
std::mutex& runningMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<pid_t>& runningChildren() {
    static std::set<pid_t> children;
    return children;
}
void track(pid_t pid) {
    std::lock_guard lock(runningMutex());
    runningChildren().insert(pid);
}
void untrack(pid_t pid) {
    std::lock_guard lock(runningMutex());
    runningChildren().erase(pid);
}

class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

// Close-on-exec, so that children started at the same time from other threads do not inherit each
// other's pipe ends and keep them open past our child's exit.
void openPipe(Pipe& pipe, const std::filesystem::path& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), program.string());
    pipe.read.adopt(fds[0]);
    pipe.write.adopt(fds[1]);
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const posix_spawn_file_actions_t* actions,
            const std::optional<std::vector<std::string>>& environment = std::nullopt) {
    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    argvStorage.push_back(program.string());
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Whatever signals the starting thread holds back (a writer guarding against SIGPIPE, say),
    // the child starts with none held back and with SIGPIPE's default action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // glibc's posix_spawnp reports a failed exec (missing file, no permission) as its result; a
    // program with a slash in its name is taken as it is, without a PATH search.
    std::vector<std::string> environmentStorage = environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (auto& entry : environmentStorage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawnError =
        ::posix_spawnp(&pid, program.c_str(), actions, &attributes, argv.data(), environment ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) throw std::system_error(spawnError, std::generic_category(), program.string());
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Reads both pipes until they close; false when the deadline passed first.
bool drain(int outFd, int errFd, std::string& out, std::string& err, std::optional<Clock::time_point> deadline) {
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out, &err};
    std::array<char, 65536> buffer;
    int open = 0;
    for (const pollfd& fd : fds) open += fd.fd >= 0 ? 1 : 0;
    while (open > 0) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return false;
            timeout = static_cast<int>(left.count());
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;  // end of file (or a broken pipe): poll ignores negative descriptors
                --open;
            }
        }
    }
    return true;
}

}  // namespace

ChildProcess::Result ChildProcess::run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    return run(program, arguments, Options());
}

ChildProcess::Result ChildProcess::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const Options& options) {
    const auto deadline =
        options.timeLimit ? std::optional<Clock::time_point>(Clock::now() + *options.timeLimit) : std::nullopt;
    Pipe out;
    Pipe err;
    SpawnActions spawnActions;
    if (!options.passOutputThrough) {
        openPipe(out, program);
        if (!options.mergeStandardError) openPipe(err, program);
        posix_spawn_file_actions_adddup2(&spawnActions.actions, out.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&spawnActions.actions, (options.mergeStandardError ? out : err).write.get(),
                                         STDERR_FILENO);
    }
    const pid_t pid = spawn(program, arguments, &spawnActions.actions, options.environment);
    track(pid);
    out.write.reset();
    err.write.reset();

    Result result;
    if (!options.passOutputThrough)
        result.timedOut = !drain(out.read.get(), err.read.get(), result.standardOutput, result.standardError, deadline);
    // Should draining ever stop early, a child still writing gets a broken pipe instead of
    // blocking the wait below forever.
    out.read.reset();
    err.read.reset();

    if (result.timedOut) ::kill(pid, SIGKILL);
    // A child usually ends just after closing its pipes; this wakes the wait the moment it does.
    Descriptor exited;
    if (deadline && !result.timedOut) exited.adopt(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    int status = 0;
    for (;;) {
        // With a time limit the wait polls: a child may close its pipes and still run on. The
        // child is only looked at here (WNOWAIT); it is reaped once it has left the tracked set.
        const bool polling = deadline && !result.timedOut;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (polling ? WNOHANG : 0)) < 0) {
            if (errno == EINTR) continue;
            untrack(pid);
            throw std::system_error(errno, std::generic_category(), program.string());
        }
        if (info.si_pid == pid) {
            untrack(pid);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (Clock::now() >= *deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
        } else if (exited.get() >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            pollfd ending{exited.get(), POLLIN, 0};
            ::poll(&ending, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a kernel without process descriptors
        }
    }
    if (WIFSIGNALED(status)) {
        result.terminatedBySignal = true;
        result.terminationStatus = WTERMSIG(status);
    } else {
        result.terminationStatus = WEXITSTATUS(status);
    }
    return result;
}

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    const pid_t pid = spawn(program, arguments, nullptr);
    track(pid);
    return ChildProcess(pid);
}

ChildProcess ChildProcess::startConnected(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments, int& toChild, int& fromChild,
                                          const std::optional<std::vector<std::string>>& environment) {
    Pipe input;
    Pipe output;
    openPipe(input, program);
    openPipe(output, program);
    SpawnActions spawnActions;
    posix_spawn_file_actions_adddup2(&spawnActions.actions, input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawnActions.actions, output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&spawnActions.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(program, arguments, &spawnActions.actions, environment);
    track(pid);
    toChild = input.write.release();
    fromChild = output.read.release();
    return ChildProcess(pid);
}

ChildProcess::Ending ChildProcess::wait() {
    Ending ending;
    if (pid_ <= 0) return ending;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    untrack(pid_);
    const int status = waitFor(pid_);
    pid_ = -1;
    ending.terminatedBySignal = WIFSIGNALED(status);
    ending.terminationStatus = ending.terminatedBySignal ? WTERMSIG(status) : WEXITSTATUS(status);
    return ending;
}

bool ChildProcess::hasExited() {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) < 0 && errno == EINTR) {
    }
    if (info.si_pid != pid_) return false;
    untrack(pid_);
    waitFor(pid_);
    pid_ = -1;
    return true;
}

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& standardOutput) {
    SpawnActions spawnActions;
    posix_spawn_file_actions_addopen(&spawnActions.actions, STDOUT_FILENO, standardOutput.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn(program, arguments, &spawnActions.actions);
    track(pid);
    return ChildProcess(pid);
}

void ChildProcess::terminateRunning() {
    std::lock_guard lock(runningMutex());
    for (const pid_t pid : runningChildren()) ::kill(pid, SIGTERM);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) stop(SIGTERM);
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop(SIGTERM);
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

void ChildProcess::stop(int number) {
    if (pid_ <= 0) return;
    ::kill(pid_, number);
    untrack(pid_);
    waitFor(pid_);
    pid_ = -1;
}

void ChildProcess::detach() {
    if (pid_ <= 0) return;
    untrack(pid_);
    std::thread([pid = pid_] { waitFor(pid); }).detach();
    pid_ = -1;
}

}  // namespace parlo
