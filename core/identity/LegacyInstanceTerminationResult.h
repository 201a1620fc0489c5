#pragma once

#include <cstdint>
#include <vector>

namespace parlo {

// What stopping the other running copies came to.
struct LegacyInstanceTerminationResult {
    // Other copies found and asked to quit.
    int foundCount = 0;
    // Of those, the ones still running after the graceful wait, which were killed.
    int forceTerminationCount = 0;
    // Still running after the forced wait, in the order found.
    std::vector<std::int32_t> remainingProcessIdentifiers;

    bool operator==(const LegacyInstanceTerminationResult&) const = default;
};

}  // namespace parlo
