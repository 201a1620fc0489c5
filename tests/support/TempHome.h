#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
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
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / ".local/state").c_str(), 1);
    }
    ~TempHome() {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i]) ::setenv(kVariables[i], saved_[i]->c_str(), 1);
            else ::unsetenv(kVariables[i]);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path supportDir() const { return root_ / ".local/share/Parlo"; }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    std::filesystem::path root_;
    std::vector<std::optional<std::string>> saved_;
};

// Integration tests need the private desktop of scripts/test-env.sh. Inside it (PARLO_TEST_ENV=1) a
// missing component is a failure; outside it the test is skipped with a note.
#define PARLO_REQUIRE_TEST_ENV()                                                           \
    do {                                                                                   \
        if (!std::getenv("PARLO_TEST_ENV"))                                                \
            GTEST_SKIP() << "needs the private desktop: run under scripts/test-env.sh";    \
    } while (0)

}  // namespace parlo::test
