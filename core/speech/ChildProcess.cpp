/*
 * Runs a program to completion and returns its standard output, its standard error and how it
 * ended. Two close-on-exec pipes are opened, and posix_spawn duplicates their write ends onto the
 * child's standard output and error. The parent then closes its own write ends, reads both pipes
 * together until each reaches end of file, and only then reaps the child. Descriptor owns one file
 * descriptor and closes it on reset or destruction, so a throw at any step releases every pipe
 * end. A failure to create a pipe, to spawn or to wait throws std::system_error carrying the
 * program path.
 */
#include "speech/ChildProcess.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace parlo {

namespace {

class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Adopting closes any descriptor held before, so one Descriptor never leaks an earlier end.
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // -1 marks an empty holder, so a second reset or the destructor closes nothing twice.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

// Close-on-exec, so that engines started at the same time from other threads do not inherit each
// other's pipe ends and keep them open past our child's exit.
void openPipe(Pipe& pipe, const std::filesystem::path& program) {
    int fds[2];
    // The child keeps only the two duplicated ends: dup2 clears close-on-exec on the copy, while
    // the parent's originals, the read ends included, close at exec.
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

void drain(int outFd, int errFd, std::string& out, std::string& err) {
    // Both pipes are polled together. Reading one to its end first could hang if the child blocks
    // writing a full buffer on the other.
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out, &err};
    std::array<char, 65536> buffer;
    int open = 2;
    while (open > 0) {
        // No timeout: this waits as long as the child keeps a pipe open. Errors other than EINTR
        // stop reading altogether.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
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
}

}  // namespace

ChildProcess::Result ChildProcess::run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    Pipe out;
    Pipe err;
    openPipe(out, program);
    openPipe(err, program);

    SpawnActions spawnActions;
    posix_spawn_file_actions_adddup2(&spawnActions.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawnActions.actions, err.write.get(), STDERR_FILENO);

    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    // The child's argv[0] is the program path itself, followed by the given arguments.
    argvStorage.push_back(program.string());
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers point into argvStorage, which must stay unchanged until posix_spawn returns.
    // posix_spawn takes char* rather than const char*.
    for (auto& argument : argvStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec (missing file, no permission) as its result.
    const int spawnError = ::posix_spawn(&pid, program.c_str(), &spawnActions.actions, nullptr, argv.data(), environ);
    if (spawnError != 0) throw std::system_error(spawnError, std::generic_category(), program.string());
    // While the parent still held a write end, the reads below would never see end of file.
    out.write.reset();
    err.write.reset();

    Result result;
    drain(out.read.get(), err.read.get(), result.standardOutput, result.standardError);
    // Should draining ever stop early, a child still writing gets a broken pipe instead of
    // blocking the wait below forever.
    out.read.reset();
    err.read.reset();

    int status = 0;
    // Waiting is retried when a signal interrupts it. It also reaps the child, so no zombie is
    // left.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), program.string());
    }
    // A child killed by a signal reports that signal's number in terminationStatus, not an exit
    // code.
    if (WIFSIGNALED(status)) {
        result.terminatedBySignal = true;
        result.terminationStatus = WTERMSIG(status);
    } else {
        // Otherwise this is the child's exit code, 0 to 255.
        result.terminationStatus = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace parlo
