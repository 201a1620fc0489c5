#pragma once

#include "ports/PasteboardItem.h"
#include "support/HeadlessSway.h"
#include "support/InstalledParlo.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlo::test {

// The fixture of the end-to-end runs inside a compositor's session: Parlo installed in the test's
// home with the stand-in engine (PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE), the test models, the
// welcome completed and a hotkey set, then the home handed to the compositor's user, who reaches
// the private sound server through a socket of its own.
class CompositorEndToEnd : public testing::Test {
protected:
    // From SetUp, once the compositor is known to be available.
    // `user` runs the compositor and so Parlo.
    void prepare(const QString& hotkey, const char* user = HeadlessSway::user) {
        InstalledParlo::markWelcomeCompleted(home.path());
        InstalledParlo::placeTestModels(home.path());
        parlo = std::make_unique<InstalledParlo>(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
        ASSERT_EQ(parlo->command({"set-hotkey", hotkey}), 0);
        ASSERT_EQ(parlo->command({"set-model", "tiny.en"}), 0);

        pulseSocket = home.path() / "pulse-native";
        QProcess load;
        load.start("pactl", {"load-module", "module-native-protocol-unix",
                             QString::fromStdString("socket=" + pulseSocket.string()), "auth-anonymous=1"});
        load.waitForFinished(10000);
        pulseModule = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        ASSERT_FALSE(pulseModule.isEmpty()) << "a second socket on the private sound server";
        ::chmod(pulseSocket.c_str(), 0777);

        const passwd* account = ::getpwnam(user);
        ASSERT_NE(account, nullptr);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), account->pw_uid, account->pw_gid), 0);
        ASSERT_EQ(::chown(home.path().c_str(), account->pw_uid, account->pw_gid), 0);
    }
    // Another application's clipboard: three types, one of them binary.
    static PasteboardItem otherApplicationsClipboard() {
        PasteboardItem item;
        item.setData("before", "text/plain;charset=utf-8");
        item.setData(std::string("\x89PNG\0\x01\x02", 7), "image/png");
        item.setData("<b>before</b>", "text/html");
        return item;
    }
    // The environment of a Qt window on the compositor at `socket`.
    static QProcessEnvironment onCompositor(const std::filesystem::path& socket) {
        QProcessEnvironment environment;
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("WAYLAND_DISPLAY", QString::fromStdString(socket.string()));
        return environment;
    }
    // NAME=value: what Parlo needs to find its home and the sound server inside the session.
    std::vector<std::string> environment() const {
        const std::filesystem::path h = home.path();
        return {"HOME=" + h.string(),
                "XDG_CONFIG_HOME=" + (h / ".config").string(),
                "XDG_DATA_HOME=" + (h / ".local/share").string(),
                "XDG_CACHE_HOME=" + (h / ".cache").string(),
                "XDG_STATE_HOME=" + (h / ".local/state").string(),
                "PULSE_SERVER=unix:" + pulseSocket.string(),
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }
    void TearDown() override {
        if (!pulseModule.isEmpty()) QProcess::execute("pactl", {"unload-module", pulseModule});
    }

    TempHome home;
    std::unique_ptr<InstalledParlo> parlo;
    std::filesystem::path pulseSocket;
    QString pulseModule;
};

}  // namespace parlo::test
