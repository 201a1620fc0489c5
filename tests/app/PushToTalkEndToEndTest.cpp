// `parlo ptt` against a running `parlo start` on the private desktop: the key goes down and up
// through the session bus instead of the keyboard, speech plays into the virtual microphone and the
// stand-in engine's sentence must land in the focused field, in hold and in toggle mode.
#include "support/InstalledParlo.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::InstalledParlo;
using test::pumpFor;
using test::pumpUntil;

class PushToTalkEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        InstalledParlo::markWelcomeCompleted(home.path());
        InstalledParlo::placeTestModels(home.path());
        parlo = std::make_unique<InstalledParlo>(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
        ASSERT_EQ(parlo->command({"set-model", "tiny.en"}), 0);
    }

    // The exit status of one `parlo ptt` run, timed.
    int ptt(const char* action, QString* output = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        const int status = parlo->command({"ptt", action}, output);
        lastRoundTripMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return status;
    }

    void setToggleMode() {
        const fs::path file = home.path() / ".local/share/Parlo/config.json";
        std::ifstream in(file);
        std::string json((std::istreambuf_iterator<char>(in)), {});
        const std::string off = "\"toggleMode\": false";
        ASSERT_NE(json.find(off), std::string::npos) << json;
        json.replace(json.find(off), off.size(), "\"toggleMode\": true");
        std::ofstream(file) << json;
    }

    test::TempHome home;
    std::unique_ptr<InstalledParlo> parlo;
    double lastRoundTripMs = 0;
};

TEST_F(PushToTalkEndToEnd, WithoutARunningCopyPttSaysSoAndFails) {
    QString output;
    for (const char* action : {"press", "release", "toggle"}) {
        EXPECT_EQ(ptt(action, &output), 1) << action;
        EXPECT_EQ(output.toStdString(), "Error: Parlo is not running.\n") << action;
    }
}

TEST_F(PushToTalkEndToEnd, PressAndReleaseDictateIntoTheFocusedFieldInHoldMode) {
    // A hotkey the keyboard route cannot produce here: only `parlo ptt` can press it.
    ASSERT_EQ(parlo->command({"set-hotkey", "rightalt"}), 0);
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.request("focus field"), "ok");
    ASSERT_TRUE(parlo->start());
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();

    EXPECT_EQ(ptt("release"), 0) << "a release without a press is taken and does nothing";
    {
        test::SpeechPlayer speech;
        EXPECT_EQ(ptt("press"), 0);
        std::cout << "parlo ptt press round trip: " << lastRoundTripMs << " ms" << std::endl;
        pumpFor(3000);
        EXPECT_EQ(ptt("release"), 0);
    }
    EXPECT_TRUE(pumpUntil([&] { return window.field() == "Hello world"; }, 15000))
        << "field: " << window.field().toStdString() << "\n" << parlo->out().toStdString();

    parlo->signal(SIGTERM);
    EXPECT_EQ(parlo->waitForExit(), 0);
    QString output;
    EXPECT_EQ(ptt("press", &output), 1) << "the stopped copy no longer answers";
    EXPECT_EQ(output.toStdString(), "Error: Parlo is not running.\n");
}

// A desktop whose shortcuts fire on press only runs `parlo ptt toggle`: whatever the hold/toggle
// setting, the first call starts the take and the next ends it, and the words arrive.
class PushToTalkToggle : public PushToTalkEndToEnd, public testing::WithParamInterface<bool> {};

TEST_P(PushToTalkToggle, ToggleStartsAndStopsADictation) {
    ASSERT_EQ(parlo->command({"set-hotkey", "f5"}), 0);
    if (GetParam()) setToggleMode();
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.request("focus field"), "ok");
    ASSERT_TRUE(parlo->start());
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();
    {
        test::SpeechPlayer speech;
        EXPECT_EQ(ptt("toggle"), 0);
        pumpFor(3000);
        EXPECT_EQ(window.field(), "") << "still recording after the first toggle";
        EXPECT_EQ(ptt("toggle"), 0);
    }
    EXPECT_TRUE(pumpUntil([&] { return window.field() == "Hello world"; }, 15000))
        << "field: " << window.field().toStdString() << "\n" << parlo->out().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, PushToTalkToggle, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ToggleMode" : "HoldMode");
                         });

}  // namespace
}  // namespace parlo
