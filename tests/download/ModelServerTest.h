#pragma once

#include "LoopbackModelServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace parlo::test {

// A temporary home and a loopback model host that every download of the test reaches, whatever
// mirror the real environment names.
class ModelServerTest : public ::testing::Test {
protected:
    TempHome home;
    LoopbackModelServer server;
    ScopedEnvironment endpoint{"PARLO_MODEL_ENDPOINT", server.endpoint()};
    ScopedEnvironment mirror{"HF_ENDPOINT", std::nullopt};
    std::filesystem::path models = home.supportDir() / "models";
};

}  // namespace parlo::test
