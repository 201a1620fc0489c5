#pragma once

// A test beside the stand-in desktop portal (stand_in_portal.py) on a bus of its own: the portal
// started with the settings a test chooses, and the calls it logged.
#include "support/PrivateBus.h"
#include "support/SpawnedProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace parlo::test {

class StandInPortalTest : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("parlo-client")));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override {
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("parlo-client"));
    }

    std::unique_ptr<SpawnedProcess> startPortal(std::vector<std::string> settings) {
        std::vector<std::string> all;
        for (char** entry = environ; *entry; ++entry)
            if (!std::string(*entry).starts_with("DBUS_SESSION_BUS_ADDRESS=")) all.emplace_back(*entry);
        all.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        all.insert(all.end(), settings.begin(), settings.end());
        auto portal = std::make_unique<SpawnedProcess>(
            std::vector<std::string>{"/usr/bin/python3", PARLO_STAND_IN_PORTAL, log.string()}, all);
        EXPECT_EQ(portal->readLine(), "ready");
        return portal;
    }
    // The calls logged so far, all or those named `name`.
    std::vector<nlohmann::json> calls(const std::string& name = {}) const {
        std::vector<nlohmann::json> found;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            auto call = nlohmann::json::parse(line);
            if (name.empty() || call["call"] == name) found.push_back(std::move(call));
        }
        return found;
    }

    TempHome home;
    // No service started on demand: the installed desktop portal would answer in a stand-in's place.
    PrivateBus bus{PrivateBus::Activation::none};
    std::unique_ptr<QDBusConnection> connection;
    std::filesystem::path log = home.path() / "portal.log";
};

}  // namespace parlo::test
