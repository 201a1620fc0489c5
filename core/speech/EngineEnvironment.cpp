#include "speech/EngineEnvironment.h"

#include <string_view>

extern char** environ;

namespace parlo {

std::vector<std::string> engineEnvironment() {
    constexpr std::string_view policy = "OMP_WAIT_POLICY=";
    std::vector<std::string> entries;
    bool policySet = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        entries.emplace_back(*entry);
        if (entries.back().starts_with(policy)) policySet = true;
    }
    if (!policySet) entries.push_back(std::string(policy) + "passive");
    return entries;
}

}  // namespace parlo
