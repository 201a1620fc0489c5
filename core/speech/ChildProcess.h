#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace parlo {

// Runs a program with an argument vector (never a shell) and collects everything it writes.
class ChildProcess {
public:
    struct Result {
        std::string standardOutput;
        std::string standardError;
        // Exit code for a normal exit, otherwise the number of the signal that ended it.
        int terminationStatus = 0;
        bool terminatedBySignal = false;
    };

    // Standard input, environment and working directory are inherited. Blocks until the child has
    // ended. Both pipes are drained together, so a child that fills one while we wait on the other
    // cannot stall. Throws std::system_error when the program cannot be started.
    static Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments);
};

}  // namespace parlo
