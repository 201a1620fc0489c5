/*
 * Tests where the transcriber looks for its files and what it accepts there. A file passes the
 * content check only if its first four bytes are one of three magic words. The voice-activity
 * model must pass that check, while a speech model need only exist. SpeechSandbox points both home
 * and bundle into a temporary directory, so installed copies elsewhere cannot win. The engine
 * search takes an executable bundled engine first, then the first existing fixed path, then
 * absolute command-path entries, looking for whisper-cli before whisper-cpp.
 */
#include "speech/GgmlFile.h"
#include "speech/Transcriber.h"

#include "SpeechTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// Trailing bytes after a valid magic word are allowed, while a three-byte prefix, an empty file
// and any other four-byte word fail.
TEST(GgmlFile, AcceptsOnlyTheThreeMagicWords) {
    test::TempHome home;
    const std::vector<std::pair<std::string, bool>> cases{
        {"lmgg", true},    {"tjgg", true},  {"GGUF", true}, {std::string("lmgg\0\0rest", 10), true},
        {"ggml", false},   {"GGU", false},  {"", false},    {"<htm", false}};
    int n = 0;
    for (const auto& [bytes, expected] : cases) {
        const fs::path file = home.path() / ("f" + std::to_string(n++));
        writeFile(file, bytes);
        EXPECT_EQ(GgmlFile::hasModelMagic(file), expected) << '"' << bytes << '"';
    }
    // A missing path and a directory both yield false.
    EXPECT_FALSE(GgmlFile::hasModelMagic(home.path() / "missing"));
    EXPECT_FALSE(GgmlFile::hasModelMagic(home.path()));  // a directory cannot be read
    // A FIFO with no writer would block a plain open for ever; it is no model either.
    const fs::path fifo = home.path() / "ggml-tiny.en.bin";
    // The FIFO carries a model's file name, so only its type rejects it; problem() states that
    // reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(GgmlFile::hasModelMagic(fifo));
    EXPECT_EQ(GgmlFile::problem(fifo), fifo.string() + " is not a regular file");
}

TEST(TranscriberSearch, ModelCandidatesInOrder) {
    test::SpeechSandbox box;
    const std::string file = "ggml-base.en.bin";
    // Speech models are sought in the user's models, the bundle, the system share directory and
    // the home cache, in that order.
    EXPECT_THAT(Transcriber::modelCandidates("base.en"),
                ::testing::ElementsAre(box.userModels() / file, box.bundleModels() / file,
                                       fs::path("/usr/local/share/whisper-cpp/models") / file,
                                       box.home() / ".cache/whisper" / file));
    // The voice-activity list has the same first three places but no home cache.
    EXPECT_THAT(Transcriber::vadModelCandidates(),
                ::testing::ElementsAre(box.userModels() / "ggml-silero-v6.2.0.bin",
                                       box.bundleModels() / "ggml-silero-v6.2.0.bin",
                                       "/usr/local/share/whisper-cpp/models/ggml-silero-v6.2.0.bin"));
}

TEST(TranscriberSearch, FirstExistingModelWinsWithoutContentCheck) {
    test::SpeechSandbox box;
    const std::string name = "sandbox-only";  // no system-wide install has this one
    const std::string file = "ggml-" + name + ".bin";
    // Nothing in the sandbox has this name yet, so it exists nowhere.
    EXPECT_FALSE(Transcriber::modelExists(name));

    // Each write goes to an earlier place than the last, and each time that place takes over,
    // whether it holds one byte, text that is no model, or nothing.
    writeFile(box.home() / ".cache/whisper" / file, "x");
    EXPECT_EQ(Transcriber::findModel(name), box.home() / ".cache/whisper" / file);
    writeFile(box.bundleModels() / file, "not a model");
    EXPECT_EQ(Transcriber::findModel(name), box.bundleModels() / file);
    writeFile(box.userModels() / file, "");
    EXPECT_EQ(Transcriber::findModel(name), box.userModels() / file);
    EXPECT_TRUE(Transcriber::modelExists(name));
}

TEST(TranscriberSearch, VoiceActivityModelMustPassTheFileTest) {
    test::SpeechSandbox box;
    const fs::path user = box.userModels() / "ggml-silero-v6.2.0.bin";
    const fs::path bundled = box.bundleModels() / "ggml-silero-v6.2.0.bin";
    const fs::path cached = box.home() / ".cache/whisper/ggml-silero-v6.2.0.bin";

    writeFile(cached, "lmgg....");
    EXPECT_NE(Transcriber::findVADModel(), cached);  // the cache is not a place for it

    writeFile(bundled, "GGUF....");
    // Three bytes are too short for a magic word, so the user copy is passed over for the valid
    // bundled one.
    writeFile(user, "GGU");
    EXPECT_EQ(Transcriber::findVADModel(), bundled);
    writeFile(user, "<html>");
    EXPECT_EQ(Transcriber::findVADModel(), bundled);
    writeFile(user, "tjgg");
    EXPECT_EQ(Transcriber::findVADModel(), user);
    ::chmod(user.c_str(), 0);
    if (::access(user.c_str(), R_OK) != 0) {  // root reads it anyway
        EXPECT_EQ(Transcriber::findVADModel(), bundled);
    }
}

class EngineSearch : public ::testing::Test {
protected:
    test::SpeechSandbox box;
    // Gives a separate directory per name under the sandbox home, used as fixed locations and as
    // command-path entries.
    fs::path dir(const std::string& name) const { return box.home() / name; }
};

TEST_F(EngineSearch, BundledEngineMustBeExecutable) {
    const fs::path fixed = dir("fixed") / "whisper-cli";
    // The bundled engine exists but is not executable, so it is passed over, while the fixed path
    // is taken though it is not executable either.
    writeFile(fixed, "", 0644);
    writeFile(box.bundleEngine(), "#!/bin/sh\n", 0644);
    EXPECT_EQ(Transcriber::findWhisperBinary({fixed}, ""), fixed);
    ::chmod(box.bundleEngine().c_str(), 0755);
    EXPECT_EQ(Transcriber::findWhisperBinary({fixed}, ""), box.bundleEngine());
}

TEST_F(EngineSearch, FixedPathsNeedOnlyExistInTheirOrder) {
    const fs::path first = dir("a") / "whisper-cli";
    const fs::path second = dir("b") / "whisper-cpp";
    // An executable on the command path loses to any fixed path that exists, and the first fixed
    // path wins once written, whatever its mode.
    writeFile(dir("path") / "whisper-cli", "", 0755);
    writeFile(second, "", 0644);
    EXPECT_EQ(Transcriber::findWhisperBinary({first, second}, dir("path").string()), second);
    writeFile(first, "", 0600);
    EXPECT_EQ(Transcriber::findWhisperBinary({first, second}, dir("path").string()), first);
}

TEST_F(EngineSearch, CommandPathLooksForWhisperCliBeforeWhisperCpp) {
    writeFile(dir("one") / "whisper-cpp", "", 0755);
    writeFile(dir("two") / "whisper-cli", "", 0644);  // not executable: passed over
    writeFile(dir("three") / "whisper-cli", "", 0755);
    fs::create_directories(dir("four") / "whisper-cli");  // a directory is not a program
    // Entries: a relative one, a directory named whisper-cli, a whisper-cpp, an empty entry, a
    // non-executable whisper-cli and an executable one. whisper-cli is sought across every entry
    // before whisper-cpp, so the last directory wins.
    const std::string path = "relative:" + dir("four").string() + ":" + dir("one").string() + "::" +
                             dir("two").string() + ":" + dir("three").string();
    EXPECT_EQ(Transcriber::findWhisperBinary({}, path), dir("three") / "whisper-cli");
    fs::remove(dir("three") / "whisper-cli");
    // Removing each winner in turn falls back to whisper-cpp, and then to nothing.
    EXPECT_EQ(Transcriber::findWhisperBinary({}, path), dir("one") / "whisper-cpp");
    fs::remove(dir("one") / "whisper-cpp");
    EXPECT_EQ(Transcriber::findWhisperBinary({}, path), std::nullopt);
}

TEST_F(EngineSearch, RelativeCommandPathEntriesAreIgnored) {
    writeFile(box.home() / "rel" / "whisper-cli", "", 0755);
    const fs::path previous = fs::current_path();
    // From the sandbox home, 'rel' and '.' would reach an executable; the old working directory is
    // restored before the check, so later tests start where they expect.
    fs::current_path(box.home());
    const auto found = Transcriber::findWhisperBinary({}, "rel::.");
    fs::current_path(previous);
    // Relative entries and the empty one are skipped, so nothing is found.
    EXPECT_EQ(found, std::nullopt);
}

}  // namespace
}  // namespace parlo
