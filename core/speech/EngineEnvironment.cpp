/*
 * Builds the environment an engine starts with. If the inherited entries hold the user's own wait
 * setting, they are returned untouched. Otherwise any inherited marker entry is replaced by a
 * single fresh one, and passive waiting is added when the cores are crowded.
 */
#include "speech/EngineEnvironment.h"

#include "speech/CpuLoad.h"
#include "speech/ResidentEngine.h"

#include <string_view>

extern char** environ;

namespace parlo {

namespace {

constexpr std::string_view policyKey = "OMP_WAIT_POLICY=";

bool named(const std::string& entry, std::string_view key) { return entry.starts_with(key); }

}  // namespace

bool userChoseEngineWait(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment)
        if (named(entry, policyKey) || named(entry, "GOMP_SPINCOUNT=")) return true;
    return false;
}

std::vector<std::string> engineEnvironment(const std::vector<std::string>& inherited, bool crowded) {
    if (userChoseEngineWait(inherited)) return inherited;
    const std::string_view marker = engineWaitMarker;
    // The key with its '=', e.g. "PARLO_ENGINE_WAIT=", so an inherited marker with any value is
    // dropped and the marker appears exactly once.
    const std::string_view markerKey = marker.substr(0, marker.find('=') + 1);
    std::vector<std::string> entries;
    entries.reserve(inherited.size() + 2);
    for (const std::string& entry : inherited)
        if (!named(entry, markerKey)) entries.push_back(entry);
    entries.emplace_back(marker);
    if (crowded) entries.push_back(std::string(policyKey) + "passive");
    return entries;
}

std::vector<std::string> engineEnvironment() {
    std::vector<std::string> inherited;
    for (char** entry = environ; entry && *entry; ++entry) inherited.emplace_back(*entry);
    // Checked before reading the load, so a user's own setting skips the look at /proc and the
    // thread count.
    if (userChoseEngineWait(inherited)) return inherited;
    return engineEnvironment(inherited, CpuLoad::now().crowds(ResidentEngine::engineThreads()));
}

}  // namespace parlo
