#pragma once

#include "support/HeadlessSway.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace parlo::test {

// A headless GNOME session for the tests: mutter with XWayland, run by the test user on a session
// bus of its own (the desktop portal and its consent dialog are started there on demand), so the
// processes the test starts in it are that user's. Stopped with everything the user runs.
class HeadlessMutter {
public:
    // A user of its own: the sway tests end every process of theirs when they finish.
    static constexpr const char* user = "parlo-gnometest";

    // A program of the session that is missing (scripts/install-deps.sh installs them), or empty.
    static std::string missingProgram() {
        for (const char* program : {"/usr/bin/mutter", "/usr/bin/Xwayland", "/usr/libexec/xdg-desktop-portal",
                                    "/usr/libexec/xdg-desktop-portal-gnome"})
            if (::access(program, X_OK) != 0) return program;
        return {};
    }

    // `sessionScript`: the script that runs inside the session (tests/wayland/mutter_session.sh).
    explicit HeadlessMutter(const std::string& sessionScript) {
        const passwd* account = ::getpwnam(user);
        if (!account) return;
        std::string pattern = "/tmp/parlo-mutter.XXXXXX";
        runtime_ = ::mkdtemp(pattern.data());
        ::chmod(runtime_.c_str(), 0700);
        if (::chown(runtime_.c_str(), account->pw_uid, account->pw_gid) != 0) return;
        session_.setProcessChannelMode(QProcess::ForwardedChannels);
        session_.start("runuser", QStringList{"-u", user, "--", "env", "-i"} + baseEnvironment() +
                                      QStringList{"dbus-run-session", "--", "bash", QString::fromStdString(sessionScript),
                                                  QString::fromStdString(runtime_.string())});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(runtime_ / "session"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(runtime_ / "session");
        std::getline(in, bus_);
        std::getline(in, display_);
        std::getline(in, xauthority_);
    }
    ~HeadlessMutter() {
        if (session_.state() != QProcess::NotRunning) {
            session_.terminate();
            session_.waitForFinished(5000);
        }
        // Everything this session started carries its runtime folder; another suite on the machine
        // may run a session of its own as the same user.
        for (int round = 0; round < 50 && HeadlessSway::stopUserProcesses(round < 40 ? SIGTERM : SIGKILL, {}, user, runtime_);
             ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code ignored;
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
    }
    HeadlessMutter(const HeadlessMutter&) = delete;
    HeadlessMutter& operator=(const HeadlessMutter&) = delete;

    bool started() const { return !bus_.empty() && !display_.empty() && !xauthority_.empty(); }
    const std::filesystem::path& runtime() const { return runtime_; }
    std::filesystem::path socket() const { return runtime_ / "wayland-parlo"; }
    const std::string& x11Display() const { return display_; }
    const std::string& xauthority() const { return xauthority_; }
    // The session's bus address.
    const std::string& bus() const { return bus_; }

    // The command line that runs `arguments` as the test user inside the session, with `extra`
    // (NAME=value) added to the session's environment.
    QStringList inSession(const QStringList& arguments, const QStringList& extra = {}) const {
        return QStringList{"-u", user, "--", "env", "-i"} + baseEnvironment() +
               QStringList{QString::fromStdString("DBUS_SESSION_BUS_ADDRESS=" + bus_),
                           "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-parlo",
                           QString::fromStdString("DISPLAY=" + display_),
                           QString::fromStdString("XAUTHORITY=" + xauthority_)} +
               extra + arguments;
    }
    // Runs `arguments` in the session to its end (at most `timeoutMs`); its exit status, -1 when
    // it did not end.
    int run(const QStringList& arguments, const QStringList& extra = {}, int timeoutMs = 30000,
            QString* output = nullptr) const {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("runuser", inSession(arguments, extra));
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(2000);
            return -1;
        }
        if (output) *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    QStringList baseEnvironment() const {
        const QString runtime = QString::fromStdString(runtime_.string());
        QStringList environment{"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime};
        for (const std::string& option : sanitizerOptions()) environment << QString::fromStdString(option);
        return environment;
    }

    std::filesystem::path runtime_;
    QProcess session_;
    std::string bus_, display_, xauthority_;
};

}  // namespace parlo::test
