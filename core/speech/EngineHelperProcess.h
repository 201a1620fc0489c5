#pragma once

#include "ports/ChildProcess.h"

#include "speech/EngineAnswer.h"
#include "speech/EngineProtocol.h"
#include "speech/EngineRequest.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace parlo {

// One running parlo-engine with a pipe to its standard input and one from its standard output;
// its standard error goes nowhere (it sends its diagnostics with each answer). Ending the object
// ends the process.
//
// Threads: not thread-safe; the owner serialises every call.
class EngineHelperProcess {
public:
    // Throws std::system_error when the program cannot be started.
    static std::unique_ptr<EngineHelperProcess> start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments);
    ~EngineHelperProcess();
    EngineHelperProcess(const EngineHelperProcess&) = delete;
    EngineHelperProcess& operator=(const EngineHelperProcess&) = delete;

    enum class Outcome { answered, gone, garbage, timedOut };
    // Sends one request and waits up to `timeout` for its answer. Anything but `answered` leaves
    // the process unusable.
    Outcome exchange(const EngineRequest& request, EngineAnswer& answer, std::chrono::milliseconds timeout);
    // True once the process has ended (it does so by itself after its idle time).
    bool hasExited();
    pid_t pid() const { return child_.id(); }

private:
    EngineHelperProcess(ChildProcess child, int toHelper, int fromHelper);
    void stop();

    ChildProcess child_;
    int toHelper_;
    int fromHelper_;
    EngineProtocol::Reader reader_;
};

}  // namespace parlo
