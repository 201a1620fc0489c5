#pragma once

#include "ports/ChildProcess.h"

#include <csignal>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace parlo::test {

// A program a test runs beside itself through the application's own runner, with its standard
// output on a pipe the test reads, its standard input closed and its standard error silenced.
// Killed and reaped at the end, unless reaped before.
class SpawnedProcess {
public:
    // The program (first argument) is looked up on PATH when it has no slash. `environment`: the
    // whole environment, or none for this process's own.
    explicit SpawnedProcess(std::vector<std::string> arguments,
                          std::optional<std::vector<std::string>> environment = std::nullopt) {
        if (arguments.empty()) return;
        const std::string program = arguments.front();
        arguments.erase(arguments.begin());
        try {
            int input = -1;
            child_.emplace(parlo::ChildProcess::startConnected(program, arguments, input, output_, environment));
            ::close(input);
        } catch (const std::exception&) {
            child_.reset();
        }
    }
    ~SpawnedProcess() {
        if (child_) child_->stop(SIGKILL);
        if (output_ >= 0) ::close(output_);
    }
    SpawnedProcess(SpawnedProcess&& other) noexcept
        : child_(std::move(other.child_)), output_(std::exchange(other.output_, -1)) {
        other.child_.reset();
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return child_ ? child_->id() : -1; }
    bool started() const { return pid() > 0; }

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
    int takeOutput() { return std::exchange(output_, -1); }
    // Waits for its end; the signal that ended it, or 0 when it exited.
    int reap() {
        if (!child_) return 0;
        const auto ending = child_->wait();
        return ending.terminatedBySignal ? ending.terminationStatus : 0;
    }
    // Asks it to stop with SIGTERM and waits for it.
    void stop() {
        if (child_) child_->stop(SIGTERM);
    }

private:
    std::optional<parlo::ChildProcess> child_;
    int output_ = -1;
};

}  // namespace parlo::test
