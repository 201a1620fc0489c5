#pragma once

#include <ostream>

#include "identity/LegacyInstanceTerminationResult.h"

namespace parlo {

// Lets a failing comparison show the fields rather than the bytes.
inline void PrintTo(const LegacyInstanceTerminationResult& result, std::ostream* out) {
    *out << "{found " << result.foundCount << ", forced " << result.forceTerminationCount << ", remaining [";
    for (std::size_t i = 0; i < result.remainingProcessIdentifiers.size(); ++i)
        *out << (i ? ", " : "") << result.remainingProcessIdentifiers[i];
    *out << "]}";
}

}  // namespace parlo
