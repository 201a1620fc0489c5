#pragma once

#include "support/ScopedEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <string>
#include <unistd.h>
#include <vector>

namespace parlo::test {

// Points HOME and the XDG folders at a fresh temporary directory for the life of the object, so a
// test never reads or writes the real home. Restores the previous values afterwards.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "parlo-home.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        const std::pair<const char*, std::filesystem::path> variables[] = {
            {"HOME", root_},
            {"XDG_DATA_HOME", root_ / ".local/share"},
            {"XDG_CONFIG_HOME", root_ / ".config"},
            {"XDG_CACHE_HOME", root_ / ".cache"},
            {"XDG_STATE_HOME", root_ / ".local/state"},
        };
        for (const auto& [name, value] : variables)
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value.string()));
    }
    ~TempHome() {
        environment_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path supportDir() const { return root_ / ".local/share/Parlo"; }

private:
    std::filesystem::path root_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

// Integration tests need the private desktop of scripts/test-env.sh. Inside it (PARLO_TEST_ENV=1) a
// missing component is a failure; outside it the test is skipped with a note.
#define PARLO_REQUIRE_TEST_ENV()                                                           \
    do {                                                                                   \
        if (!std::getenv("PARLO_TEST_ENV"))                                                \
            GTEST_SKIP() << "needs the private desktop: run under scripts/test-env.sh";    \
    } while (0)

}  // namespace parlo::test
