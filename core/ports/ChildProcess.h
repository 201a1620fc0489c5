#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace parlo {

// The one way Parlo starts another program: an argument vector, never a shell. A program named
// without a slash is looked up in PATH. Standard input, environment and working directory are
// inherited. Every operation is safe from any thread; run() and stop() block the caller.
class ChildProcess {
public:
    struct Options {
        // Killed once exceeded; the result then says timedOut.
        std::optional<std::chrono::milliseconds> timeLimit;
        // Standard error joins standardOutput, in the order the child wrote.
        bool mergeStandardError = false;
        // The child writes to our own standard output and error; nothing is captured.
        bool passOutputThrough = false;
        // The child's whole environment, instead of ours.
        std::optional<std::vector<std::string>> environment;
    };

    struct Result {
        std::string standardOutput;
        std::string standardError;
        // Exit code for a normal exit, otherwise the number of the signal that ended it.
        int terminationStatus = 0;
        bool terminatedBySignal = false;
        bool timedOut = false;

        bool succeeded() const { return !terminatedBySignal && terminationStatus == 0; }
    };

    // Blocks until the child has ended. Both pipes are drained together, so a child that fills one
    // while we wait on the other cannot stall. Throws std::system_error when the program cannot be
    // started.
    static Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    static Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const Options& options);

    // Starts a child that runs beside the caller, writing to our own streams. Throws
    // std::system_error when the program cannot be started. A child still running when its
    // ChildProcess is destroyed is stopped (SIGTERM) and reaped.
    static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // The same with its standard output written to a file (created owner-only, or emptied).
    static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& standardOutput);

    // Starts a child that talks with us: its standard input and output are pipes whose other ends
    // (close-on-exec) are handed back, its standard error goes to /dev/null. Throws
    // std::system_error when the program cannot be started.
    // `environment`: the whole environment ("NAME=value" entries), or none for this process's own.
    static ChildProcess startConnected(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       int& toChild, int& fromChild,
                                       const std::optional<std::vector<std::string>>& environment = std::nullopt);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Asks every child that run() is waiting for, or that start() keeps, to end (SIGTERM), so
    // none outlives an application that quits while they work for it. Detached children are left.
    static void terminateRunning();

    pid_t id() const { return pid_; }
    // Delivers the signal without waiting (SIGSTOP and SIGCONT freeze and thaw the child).
    void signal(int number) const;
    // Sends the signal, then waits for the child to end.
    void stop(int number);
    struct Ending {
        int terminationStatus = 0;  // exit code, or the number of the signal that ended it
        bool terminatedBySignal = false;
    };
    // Waits for the child to end by itself, and reaps it.
    Ending wait();
    // True once the child has ended; it is then reaped, and stop() has nothing left to do.
    bool hasExited();
    // Leaves the child running on its own; a background thread reaps it when it ends.
    void detach();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

}  // namespace parlo
