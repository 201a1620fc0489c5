#pragma once

#include "support/SanitizerOptions.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace parlo::test {

// Single quotes for the shell around a path or a sentence, for the command a session runs.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A headless sway for the tests, run by an unprivileged user made for them (sway refuses to run as
// root): no GPU, no input devices until a client makes a virtual keyboard, no XWayland. Clients
// of the test reach it through the absolute path of its socket. Stopped by its process id.
class HeadlessSway {
public:
    static constexpr const char* user = "parlo-wltest";

    // Why no compositor can be started here, or empty when it can.
    static std::string unavailableReason() {
        if (::access("/usr/bin/sway", X_OK) != 0) return "sway is not installed (scripts/install-deps.sh)";
        return testUserUnavailableReason();
    }
    // Why the unprivileged user the compositors run as cannot be had, or empty when it exists.
    static std::string testUserUnavailableReason(const std::string& name = user) {
        if (::getpwnam(name.c_str())) return {};
        if (::geteuid() != 0) return "cannot create the test user " + name + " without root";
        const std::string command = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !::getpwnam(name.c_str()))
            return "could not create the test user " + name;
        return {};
    }
    static std::string makeUser(const char* name = user) { return testUserUnavailableReason(name); }

    // `extraConfig` is appended to the configuration; `environment` (NAME=value) is added to the
    // compositor's, and so to what its bindings run; `sessionBus` gives it a session bus of its own.
    explicit HeadlessSway(const std::string& extraConfig = {}, const std::vector<std::string>& environment = {},
                          bool sessionBus = false) {
        const passwd* account = ::getpwnam(user);
        if (!account) return;
        std::string pattern = "/tmp/parlo-sway.XXXXXX";
        runtime_ = ::mkdtemp(pattern.data());
        ::chmod(runtime_.c_str(), 0700);
        std::ofstream(runtime_ / "sway.conf") << "xwayland disable\noutput HEADLESS-1 resolution 1280x800\n"
                                              << extraConfig;
        for (const auto& path : {runtime_, runtime_ / "sway.conf"})
            if (::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0) return;

        const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime_.string();
        const std::string homeVariable = "HOME=" + runtime_.string();
        const std::string config = (runtime_ / "sway.conf").string();
        const std::string bus = std::string("DBUS_SESSION_BUS_ADDRESS=") +
                                (std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "");
        std::vector<std::string> arguments{"runuser", "-u", user, "--", "env", "-i",
                                           "PATH=/usr/local/bin:/usr/bin:/bin", runtimeVariable, homeVariable,
                                           "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                           "WLR_LIBINPUT_NO_DEVICES=1"};
        if (!sessionBus) arguments.push_back(bus);
        for (const std::string& option : sanitizerOptions()) arguments.push_back(option);
        arguments.insert(arguments.end(), environment.begin(), environment.end());
        if (sessionBus) arguments.insert(arguments.end(), {"dbus-run-session", "--"});
        arguments.insert(arguments.end(), {"sway", "-c", config});
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "runuser", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline && socket_.empty()) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) socket_ = entry.path();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~HeadlessSway() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // What the compositor started (its bus, the applications its configuration runs) lives on
        // in sessions of its own; each carries this compositor's runtime folder in its environment,
        // which tells it from what another suite's compositor of the same test user started.
        for (int round = 0; round < 50 && stopUserProcesses(round < 40 ? SIGTERM : SIGKILL, {}, user, runtime_);
             ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code ignored;
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
    }
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // Ends the compositor alone, as when it crashes; its clients see their connection go.
    void stopCompositor() { stopUserProcesses(SIGKILL, "sway", user, runtime_); }

    // Runs a command as the compositor's own `exec` does: as its user, with its environment
    // (XWayland's DISPLAY among it). Quotes inside it are the compositor's to read: a script file
    // keeps them out. True when the compositor took the command.
    bool exec(const std::string& command) const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("sway-ipc.") || !entry.is_socket()) continue;
            const std::string call = "swaymsg -q -s " + entry.path().string() + " exec " + shellQuoted(command);
            return std::system(call.c_str()) == 0;
        }
        return false;
    }

    // The compositor's socket, absolute; empty when it did not come up.
    const std::filesystem::path& socket() const { return socket_; }
    // Its IPC socket (what SWAYSOCK names in its session); empty when there is none yet.
    std::filesystem::path ipcSocket() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_, error))
            if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path();
        return {};
    }

    // Signals every live process of user `name` whose name starts with `command` (any when empty)
    // and, when `runtime` is given, that was started under the compositor of that runtime folder;
    // false when none is left.
    static bool stopUserProcesses(int signal, const std::string& command = {}, const char* name = user,
                                  const std::filesystem::path& runtime = {}) {
        const passwd* account = ::getpwnam(name);
        if (!account) return false;
        bool found = false;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            struct stat info {};
            if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != account->pw_uid) continue;
            // "pid (comm) state ...": an exited child nobody reaped is no longer running.
            std::ifstream statFile(entry.path() / "stat");
            std::string stat((std::istreambuf_iterator<char>(statFile)), {});
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
            const auto open = stat.find('(');
            if (!command.empty() && stat.compare(open + 1, command.size(), command) != 0) continue;
            if (!runtime.empty() && !startedUnder(entry.path(), runtime)) continue;
            found = true;
            ::kill(static_cast<pid_t>(std::stoi(pid)), signal);
        }
        return found;
    }

private:
    static bool startedUnder(const std::filesystem::path& process, const std::filesystem::path& runtime) {
        std::ifstream file(process / "environ");
        const std::string environment((std::istreambuf_iterator<char>(file)), {});
        const std::string wanted = "XDG_RUNTIME_DIR=" + runtime.string();
        for (std::size_t start = 0; start < environment.size();) {
            const std::size_t end = std::min(environment.find('\0', start), environment.size());
            if (environment.compare(start, end - start, wanted) == 0) return true;
            start = end + 1;
        }
        return false;
    }

    std::filesystem::path runtime_;
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

// Skips the test with one line when this machine cannot run the compositor.
#define PARLO_REQUIRE_HEADLESS_SWAY()                                                       \
    do {                                                                                    \
        if (const std::string reason = ::parlo::test::HeadlessSway::unavailableReason();    \
            !reason.empty())                                                                \
            GTEST_SKIP() << "no headless sway: " << reason;                                 \
    } while (0)

}  // namespace parlo::test
