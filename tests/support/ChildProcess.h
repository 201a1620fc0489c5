#pragma once

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace parlo::test {

// A program a test runs beside itself, with its standard output on a pipe the test reads and its
// standard error silenced. Killed and reaped by its process id at the end, unless reaped before.
class ChildProcess {
public:
    // `program` is looked up on PATH when it has no slash. `environment`: the whole environment,
    // or none for this process's own.
    explicit ChildProcess(std::vector<std::string> arguments,
                          std::optional<std::vector<std::string>> environment = std::nullopt) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        const auto argv = pointers(arguments);
        std::vector<char*> envp;
        if (environment) envp = pointers(*environment);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // The next line of its output without the line break; what came when it ends or goes quiet
    // for ten seconds.
    std::string readLine() {
        std::string line;
        pollfd fd{output_, POLLIN, 0};
        char c;
        while (started() && ::poll(&fd, 1, 10000) > 0 && ::read(output_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Hands the output pipe over to the caller, who then closes it.
    int takeOutput() {
        const int fd = output_;
        output_ = -1;
        return fd;
    }
    // Waits for its end; the signal that ended it, or 0 when it exited.
    int reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Asks it to stop with SIGTERM and waits for it.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        reap();
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (auto& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

}  // namespace parlo::test
