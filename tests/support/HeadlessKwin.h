#pragma once

#include "support/HeadlessSway.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace parlo::test {

// A headless KWin with the desktop portals on a session bus of its own, run by a user made for it
// (KWin refuses root): no GPU, keys only from its fake-input interface. A command given
// at the start runs inside the session (the portal's bus), with its output in commandLog(). Clients
// of the test reach the compositor through the absolute path of its socket. Stopped by process id.
class HeadlessKwin {
public:
    // A user of its own: the sway tests end every process of theirs when they finish.
    static constexpr const char* user = "parlo-kwtest";

    // Why no session can be made here (no user for it), or empty.
    static std::string unavailableReason() { return HeadlessSway::makeUser(user); }
    // A program the session needs that is missing, or empty.
    static std::string missingProgram() {
        for (const char* program :
             {"/usr/bin/kwin_wayland", "/usr/libexec/xdg-desktop-portal",
              "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde", "/usr/bin/kbuildsycoca5"})
            if (::access(program, X_OK) != 0) return program;
        return {};
    }

    // `command` runs inside the session once the compositor is up; `fakeKey` is the built key
    // injector, copied into the session where KWin's desktop entry names it.
    HeadlessKwin(const std::vector<std::string>& command, const std::filesystem::path& fakeKey) {
        const passwd* account = ::getpwnam(user);
        if (!account) return;
        std::string pattern = "/tmp/parlo-kwin.XXXXXX";
        runtime_ = ::mkdtemp(pattern.data());
        ::chmod(runtime_.c_str(), 0700);
        namespace fs = std::filesystem;
        fs::copy_file("/usr/bin/kwin_wayland", runtime_ / "kwin_wayland");
        fs::copy_file(fakeKey, runtime_ / "parlo_fake_key");
        fs::copy_file(PARLO_KWIN_SESSION_SCRIPT, runtime_ / "kwin-session.sh");
        for (const auto& path :
             {runtime_, runtime_ / "kwin_wayland", runtime_ / "parlo_fake_key", runtime_ / "kwin-session.sh"})
            if (::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0) return;

        std::vector<std::string> arguments =
            asUser({"PATH=/usr/local/bin:/usr/bin:/bin", "dbus-run-session", "--", "bash",
                    (runtime_ / "kwin-session.sh").string(), runtime_.string()});
        arguments.insert(arguments.end(), command.begin(), command.end());
        pid_ = spawn(arguments);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline && !fs::exists(runtime_ / "ready"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fs::exists(runtime_ / "ready")) socket_ = runtime_ / "wayland-parlo";
    }
    ~HeadlessKwin() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // The bus, the portals and the command live on in sessions of their own.
        // Only this session's: another suite on the machine may run a session as the same user.
        for (int round = 0; round < 50 && HeadlessSway::stopUserProcesses(round < 40 ? SIGTERM : SIGKILL, {}, user, runtime_);
             ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code ignored;
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
    }
    HeadlessKwin(const HeadlessKwin&) = delete;
    HeadlessKwin& operator=(const HeadlessKwin&) = delete;

    // Empty when the compositor did not come up.
    const std::filesystem::path& socket() const { return socket_; }
    std::string commandLog() const { return read(runtime_ / "command.log"); }
    std::string compositorLog() const { return read(runtime_ / "kwin.log"); }

    // Presses and releases keys through KWin's fake input as the session's user: +CODE, -CODE
    // (evdev codes) and wMS (a pause). True when the injector ran.
    bool keys(const std::vector<std::string>& steps) const {
        std::vector<std::string> arguments =
            asUser({"WAYLAND_DISPLAY=" + socket_.string(), (runtime_ / "parlo_fake_key").string()});
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        // KWin offers fake input to a program once its desktop entry has been read, which may be
        // after the session came up: until then the injector exits with 3 having sent nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const pid_t pid = spawn(arguments);
            int status = 0;
            if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
            if (WEXITSTATUS(status) != 3 || std::chrono::steady_clock::now() > deadline)
                return WEXITSTATUS(status) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Starts `command` in the session as its user, with the compositor, XWayland and the session's
    // bus in its environment, and leaves it running (ended with the session). True when started.
    bool launch(const std::vector<std::string>& command) const {
        std::vector<std::string> arguments =
            asUser({"WAYLAND_DISPLAY=" + socket_.string(), "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" +
                    (runtime_ / "home").string(), "sh", "-c", ". " + shellQuoted((runtime_ / "xwayland.env").string()) +
                    " && export DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS && exec \"$@\"", "sh"});
        arguments.insert(arguments.end(), command.begin(), command.end());
        return spawn(arguments) > 0;
    }

private:
    // `command` as the session's user, with nothing of this process's environment but what it names.
    // Every process of the session carries its runtime folder from the start, which is how the
    // teardown tells them from another suite's session of the same user.
    std::vector<std::string> asUser(std::vector<std::string> command) const {
        const std::vector<std::string> options = sanitizerOptions();
        command.insert(command.begin(), options.begin(), options.end());
        command.insert(command.begin(), {"runuser", "-u", user, "--", "env", "-i", "XDG_RUNTIME_DIR=" + runtime_.string()});
        return command;
    }
    // Starts the command (runuser …); its process id, or -1.
    static pid_t spawn(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    std::filesystem::path runtime_;
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

// Skips the test with one line when this machine cannot make the session's user; fails when a
// program the session needs is missing.
#define PARLO_REQUIRE_HEADLESS_KWIN()                                                                                  \
    do {                                                                                                               \
        if (const std::string reason = ::parlo::test::HeadlessKwin::unavailableReason(); !reason.empty())              \
            GTEST_SKIP() << "no headless KWin: " << reason;                                                            \
        ASSERT_EQ(::parlo::test::HeadlessKwin::missingProgram(), "") << "missing (scripts/install-deps.sh)";           \
    } while (0)

}  // namespace parlo::test
