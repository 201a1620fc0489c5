#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace parlo::test {

// NAME=value for each sanitizer setting this process runs with: the sessions' processes start from
// an emptied environment, and an instrumented Parlo there must report (and suppress) as the suite does.
inline std::vector<std::string> sanitizerOptions() {
    std::vector<std::string> options;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) options.push_back(std::string(name) + "=" + value);
    return options;
}

}  // namespace parlo::test
