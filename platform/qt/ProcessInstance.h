#pragma once

#include <cstdint>

#include "ports/RunningApplications.h"

namespace parlo {

// A running application known by its process id: asked to quit with SIGTERM, killed with SIGKILL.
// A process that has exited but was not yet reaped by its parent (a zombie) counts as terminated.
// Any thread.
class ProcessInstance : public RunningApplicationInstance {
public:
    explicit ProcessInstance(std::int32_t processIdentifier) : processIdentifier_(processIdentifier) {}

    std::int32_t processIdentifier() const override { return processIdentifier_; }
    bool isTerminated() const override;
    bool terminate() override;
    bool forceTerminate() override;

private:
    std::int32_t processIdentifier_;
};

}  // namespace parlo
