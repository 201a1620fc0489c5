#pragma once

#include "ports/ChildProcess.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace parlo::test {

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;  // empty when the streams were merged into out
};

// Runs the built executable (or a copy of it) with the current environment (a TempHome's, in these
// tests) and collects both streams.
inline RunResult runParlo(const std::vector<std::string>& arguments, bool mergeStreams = false,
                          const std::filesystem::path& executable = PARLO_EXECUTABLE) {
    ChildProcess::Options options;
    options.mergeStandardError = mergeStreams;
    try {
        auto run = ChildProcess::run(executable, arguments, options);
        return {run.terminatedBySignal ? -1 : run.terminationStatus, std::move(run.standardOutput),
                std::move(run.standardError)};
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace parlo::test
