#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace parlo {

// One running copy of an application, found by its bundle identifier.
class RunningApplicationInstance {
public:
    virtual ~RunningApplicationInstance() = default;
    virtual std::int32_t processIdentifier() const = 0;
    virtual bool isTerminated() const = 0;
    // Asks it to quit normally; the answer is not used.
    virtual bool terminate() = 0;
    // Kills it; the answer is not used.
    virtual bool forceTerminate() = 0;
};

// The running applications that carry a bundle identifier, and the claim of our own.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    virtual std::vector<std::shared_ptr<RunningApplicationInstance>> withBundleIdentifier(
        const std::string& bundleIdentifier) = 0;
};

}  // namespace parlo
