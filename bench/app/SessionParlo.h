#pragma once

#include "AppBenchSupport.h"
#include "support/HomeForSessionUser.h"
#include "support/InstalledParlo.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace parlo::bench {

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Parlo installed for a desktop session's user, as the Wayland benchmarks run it: a test home with
// the stand-in engine and the test models, the welcome done, `hotkey` set, the home handed to
// `user`. Inside the session it runs with its trace on and writes to parlo.log.
class SessionParlo {
public:
    SessionParlo(const QString& hotkey, const std::string& user) {
        const std::filesystem::path home = home_.path();
        test::InstalledParlo::markWelcomeCompleted(home);
        test::InstalledParlo::placeTestModels(home);
        parlo_ = std::make_unique<test::InstalledParlo>(home / "install", parloUnderTest(PARLO_EXECUTABLE),
                                                        PARLO_STAND_IN_ENGINE);
        parlo_->command({"set-hotkey", hotkey});
        parlo_->command({"set-model", "tiny.en"});
        session_ = std::make_unique<test::HomeForSessionUser>(home, user);
    }

    bool ready() const { return session_->ready(); }
    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path executable() const { return parlo_->executable(); }
    std::filesystem::path timesFile() const { return home_.path() / "engine-times"; }
    std::filesystem::path logFile() const { return home_.path() / "parlo.log"; }
    QString log() const { return QString::fromStdString(readAll(logFile())); }
    // NAME=value: what Parlo needs inside the session.
    std::vector<std::string> environment() const {
        std::vector<std::string> variables = session_->environment(home_.path());
        variables.push_back("PARLO_STAND_IN_TIMES=" + timesFile().string());
        variables.push_back("PARLO_TRACE=1");
        return variables;
    }

private:
    test::TempHome home_;
    std::unique_ptr<test::InstalledParlo> parlo_;
    std::unique_ptr<test::HomeForSessionUser> session_;
};

}  // namespace parlo::bench
