#pragma once

#include "ports/PasteboardItem.h"
#include "support/HeadlessSway.h"
#include "support/HomeForSessionUser.h"
#include "support/InstalledParlo.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace parlo::test {

// The fixture of the end-to-end runs inside a compositor's session: Parlo installed in the test's
// home with the stand-in engine (PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE), the test models, the
// welcome completed (unless asked otherwise) and a hotkey set, then the home handed to the compositor's user, who reaches
// the private sound server through a socket of its own.
class CompositorEndToEnd : public testing::Test {
protected:
    // From SetUp, once the compositor is known to be available.
    // `user` runs the compositor and so Parlo; an empty `hotkey` keeps the default; without
    // `welcomeCompleted` the start is a first run.
    void prepare(const QString& hotkey, const char* user = HeadlessSway::user, bool welcomeCompleted = true) {
        if (welcomeCompleted) InstalledParlo::markWelcomeCompleted(home.path());
        InstalledParlo::placeTestModels(home.path());
        parlo = std::make_unique<InstalledParlo>(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
        if (!hotkey.isEmpty()) {
            ASSERT_EQ(parlo->command({"set-hotkey", hotkey}), 0);
        }
        ASSERT_EQ(parlo->command({"set-model", "tiny.en"}), 0);

        session = std::make_unique<HomeForSessionUser>(home.path(), user);
        ASSERT_TRUE(session->ready()) << "a second socket on the private sound server, the home handed over";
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
    std::vector<std::string> environment() const { return session->environment(home.path()); }
    TempHome home;
    std::unique_ptr<InstalledParlo> parlo;
    std::unique_ptr<HomeForSessionUser> session;
};

}  // namespace parlo::test
