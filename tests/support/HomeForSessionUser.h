#pragma once

#include <QProcess>
#include <QString>

#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace parlo::test {

// The test's home handed to the user a desktop session runs as, with a socket of its own on the
// test's private sound server, so what that user starts records from the test's virtual microphone.
// The socket is removed at the end.
class HomeForSessionUser {
public:
    HomeForSessionUser(const std::filesystem::path& home, const std::string& user)
        : socket_(home / "pulse-native") {
        QProcess load;
        load.start("pactl", {"load-module", "module-native-protocol-unix",
                             QString::fromStdString("socket=" + socket_.string()), "auth-anonymous=1"});
        load.waitForFinished(10000);
        module_ = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        ::chmod(socket_.c_str(), 0777);
        const passwd* account = ::getpwnam(user.c_str());
        if (module_.isEmpty() || !account) return;
        ready_ = ::chown(home.c_str(), account->pw_uid, account->pw_gid) == 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            ready_ = ::lchown(entry.path().c_str(), account->pw_uid, account->pw_gid) == 0 && ready_;
    }
    ~HomeForSessionUser() {
        if (!module_.isEmpty()) QProcess::execute("pactl", {"unload-module", module_});
    }
    HomeForSessionUser(const HomeForSessionUser&) = delete;
    HomeForSessionUser& operator=(const HomeForSessionUser&) = delete;

    // False when the sound server refused the socket or the home could not be handed over.
    bool ready() const { return ready_; }
    const std::filesystem::path& pulseSocket() const { return socket_; }
    // NAME=value: what Parlo needs to find the home and the sound server inside the session.
    std::vector<std::string> environment(const std::filesystem::path& home) const {
        return {"HOME=" + home.string(),
                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_DATA_HOME=" + (home / ".local/share").string(),
                "XDG_CACHE_HOME=" + (home / ".cache").string(),
                "XDG_STATE_HOME=" + (home / ".local/state").string(),
                "PULSE_SERVER=unix:" + socket_.string(),
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }

private:
    std::filesystem::path socket_;
    QString module_;
    bool ready_ = false;
};

}  // namespace parlo::test
