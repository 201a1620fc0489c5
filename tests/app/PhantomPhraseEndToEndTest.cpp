// The engine's phantom phrases against a running `parlo start`: takes with no or little speech and a
// real sentence play into the virtual microphone while `parlo ptt` holds the key, and the stand-in
// engine answers each with a phrase the real engine invents from silence or with real words. What
// it invents from a silent take must never reach the focused field; real words always do.
#include "pulse/SoundServer.h"
#include "support/InstalledParlo.h"
#include "support/TakeSounds.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::InstalledParlo;
using test::pumpFor;
using test::pumpUntil;
using test::TakeSounds;

struct Take {
    const char* name;
    std::vector<std::int16_t> sound;
    const char* answer;  // the stand-in engine's text for it
    bool engineRuns;
    bool reachesField;
};

class PhantomPhraseEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        InstalledParlo::markWelcomeCompleted(home.path());
        InstalledParlo::placeTestModels(home.path());
        parlo = std::make_unique<InstalledParlo>(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
        ASSERT_EQ(parlo->command({"set-model", "tiny.en"}), 0);
        // Only `parlo ptt` presses this key here.
        ASSERT_EQ(parlo->command({"set-hotkey", "rightalt"}), 0);
        // The list where an install puts it, beside bin/.
        const fs::path list = home.path() / "share" / "parlo" / "phantom-phrases.txt";
        fs::create_directories(list.parent_path());
        fs::copy_file(fs::path(PARLO_SOURCE_DIR) / "data" / "phantom-phrases.txt", list);
    }

    // What the take and its answer came to: the field's text, or the status line Parlo printed.
    struct Outcome {
        std::string field;
        std::string status;
        std::string measured;
        bool engineRan = false;
    };
    Outcome dictate(test::TestWindowProcess& window, const Take& take) {
        Outcome outcome;
        std::ofstream(answerFile(), std::ios::trunc) << take.answer;
        fs::remove(engineArguments());
        const fs::path sound = home.path() / "take.wav";
        EXPECT_TRUE(TakeSounds::write(sound, take.sound));
        const qsizetype printedBefore = parlo->out().size();

        EXPECT_EQ(parlo->command({"ptt", "press"}), 0);
        QProcess player;
        player.start("paplay", {"--latency-msec=20", "--device=virtmic", QString::fromStdString(sound.string())});
        EXPECT_TRUE(pumpUntil([&] { return player.state() == QProcess::NotRunning; }, 20000));
        pumpFor(300);  // the last of it through the server
        EXPECT_EQ(parlo->command({"ptt", "release"}), 0);

        const auto printed = [&] { return parlo->out().mid(printedBefore).toStdString(); };
        if (take.reachesField) {
            pumpUntil([&] { return window.field().toStdString() == take.answer; }, 20000);
        } else {
            pumpUntil([&] { return printed().find("Error: ") != std::string::npos; }, 20000);
            pumpFor(300);  // a paste would be on its way by now
        }
        outcome.field = window.field().toStdString();
        const std::string lines = printed();
        if (const auto at = lines.find("Error: "); at != std::string::npos)
            outcome.status = lines.substr(at, lines.find('\n', at) - at);
        if (const auto at = lines.find("speech measured: "); at != std::string::npos)
            outcome.measured = lines.substr(at + 17, lines.find(" +", at) - at - 17);
        outcome.engineRan = fs::exists(engineArguments());
        window.request("clear");
        return outcome;
    }

    fs::path answerFile() const { return home.path() / "answer.txt"; }
    fs::path engineArguments() const { return home.path() / "engine-arguments.txt"; }

    test::TempHome home;
    std::unique_ptr<InstalledParlo> parlo;
};

TEST_F(PhantomPhraseEndToEnd, PhantomsFromSilentTakesNeverReachTheFieldAndRealSentencesAlwaysDo) {
    // The takes that paste nothing come first, while the clipboard is still the user's own.
    const std::vector<Take> takes{
        {"silence", TakeSounds::silence(3), "Thank you.", false, false},
        {"room noise", TakeSounds::roomNoise(3), "Thanks for watching!", false, false},
        {"a breath", TakeSounds::breath(3, 1.2), "you", true, false},
        {"a 0.2 s tap", TakeSounds::tap(3, 1.2), ".", true, false},
        {"a 0.2 s tap, real words", TakeSounds::tap(3, 1.2), "Send it.", true, true},
        {"a 3 s sentence", TakeSounds::after(TakeSounds::roomNoise(1), TakeSounds::sentence(3)),
         "And so my fellow Americans.", true, true},
        {"a 3 s sentence, phantom words", TakeSounds::after(TakeSounds::roomNoise(1), TakeSounds::sentence(3)),
         "Thank you.", true, true},
    };
    // The virtual microphone delivers in real time only while a low-latency client listens.
    test::SoundServer::LowLatencyReaders readers({"virtmic.monitor"});
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.request("focus field"), "ok");
    QProcessEnvironment environment;
    environment.insert("PARLO_STAND_IN_TEXT_FILE", QString::fromStdString(answerFile().string()));
    environment.insert("PARLO_STAND_IN_ARGS", QString::fromStdString(engineArguments().string()));
    environment.insert("PARLO_TRACE", "1");
    ASSERT_TRUE(parlo->start(environment));
    ASSERT_TRUE(parlo->waitForLine("Ready.")) << parlo->out().toStdString() << parlo->err().toStdString();

    for (const Take& take : takes) {
        // Read only around takes that paste nothing: a read while Parlo puts back the clipboard
        // after a paste races with it.
        const auto clipboardBefore = take.reachesField ? decltype(window.clipboard()){} : window.clipboard();
        const Outcome outcome = dictate(window, take);
        std::cout << take.name << " + \"" << take.answer << "\": measured " << outcome.measured << ", engine "
                  << (outcome.engineRan ? "ran" : "not run") << ", field \"" << outcome.field << "\""
                  << (outcome.status.empty() ? "" : ", " + outcome.status) << std::endl;
        EXPECT_EQ(outcome.engineRan, take.engineRuns) << take.name;
        if (take.reachesField) {
            EXPECT_EQ(outcome.field, take.answer) << take.name << "\n" << parlo->out().toStdString();
        } else {
            EXPECT_EQ(outcome.field, "") << take.name;
            EXPECT_FALSE(outcome.status.empty()) << take.name << ": the status says why\n" << parlo->out().toStdString();
            EXPECT_EQ(window.clipboard(), clipboardBefore) << take.name << ": the clipboard is not touched";
        }
    }
}

}  // namespace
}  // namespace parlo
