#include "CommandLine.h"
#include "RunParlo.h"

#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace parlo {
namespace {

using test::runParlo;

// The whole usage text, byte for byte, as a user sees it.
const std::string kUsage = test::readFile(PARLO_SOURCE_DIR "/tests/cli/fixtures/usage.txt");

TEST(CommandLine, UsageTextWithoutACommandAndOnRequest) {
    test::TempHome home;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}, {"help", "me"}}) {
        const auto result = runParlo(args);
        EXPECT_EQ(result.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(result.out, kUsage) << testing::PrintToString(args);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(home.supportDir())) << "the usage text touches no file";
}

TEST(CommandLine, VersionIsTheUsageTextsFirstWords) {
    test::TempHome home;
    const auto result = runParlo({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kUsage.substr(0, kUsage.find(':')) + "\n");
    EXPECT_TRUE(result.out.starts_with("Parlo ")) << result.out;
}

TEST(CommandLine, UnknownWordsAreCaseSensitive) {
    test::TempHome home;
    for (const char* word : {"START", "Status", "--HELP", "", "set_hotkey", "-psn"}) {
        const auto result = runParlo({word, "x"});
        EXPECT_EQ(result.status, 1) << word;
        EXPECT_EQ(result.out, "Unknown command: " + std::string(word) + "\n" + kUsage) << word;
    }
}

TEST(CommandLine, MissingOperandsPrintOnlyTheirUsageLines) {
    test::TempHome home;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"set-hotkey", "Usage: parlo set-hotkey <key>\n"},
        {"set-model", "Usage: parlo set-model <size>\n"},
        {"set-language", "Usage: parlo set-language <code>\nExamples: en, fr, auto\n"},
    };
    for (const auto& [command, lines] : cases) {
        const auto result = runParlo({command});
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.out, lines) << command;
    }
    EXPECT_FALSE(std::filesystem::exists(home.supportDir()));
}

TEST(CommandLine, LauncherArgumentMeansStart) {
    test::TempHome home;
    // Without a display the start ends at once, saying so, which tells it apart from any command.
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    const auto start = runParlo({"start"});
    EXPECT_EQ(start.status, 1);
    EXPECT_NE(start.err.find("X11 display"), std::string::npos) << start.err;
    for (const char* launcher : {"-psn_0_1234567", "-psn_"}) {
        const auto result = runParlo({launcher});
        EXPECT_EQ(result.status, start.status) << launcher;
        EXPECT_EQ(result.err, start.err) << launcher;
    }
    if (savedDisplay) ::setenv("DISPLAY", savedDisplay->c_str(), 1);
}

TEST(CommandLine, DownloadModelDefaultsToBaseEnglishAndIgnoresExtraArguments) {
    test::TempHome home;
    const auto models = home.supportDir() / "models";
    std::filesystem::create_directories(models);
    // Valid model files already in place: the command succeeds without any network access.
    for (const char* name : {"ggml-base.en.bin", "ggml-small.bin"}) {
        std::FILE* f = std::fopen((models / name).c_str(), "wb");
        std::fputs("lmgg-model", f);
        std::fclose(f);
    }
    const auto plain = runParlo({"download-model"});
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.out, "Model already exists at " + (models / "ggml-base.en.bin").string() + "\n");
    const auto named = runParlo({"download-model", "small", "extra"});
    EXPECT_EQ(named.status, 0) << named.out;
    EXPECT_EQ(named.out, "Model already exists at " + (models / "ggml-small.bin").string() + "\n");
}

// Both streams are line-buffered from the start: a line written to standard output is in the pipe
// before anything written to standard error after it, even when the process ends without flushing.
TEST(CommandLine, StreamsAreLineBufferedSoPipedLinesKeepTheirOrder) {
    test::TempHome home;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's _exit flushes the streams this test leaves unflushed on purpose";
#endif
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Fresh, never-used streams, as at process start (glibc lets them be replaced).
        stdout = ::fdopen(STDOUT_FILENO, "w");
        stderr = ::fdopen(STDERR_FILENO, "w");
        char program[] = "parlo";
        char command[] = "get-hotkey";
        char* argv[] = {program, command, nullptr};
        parlo::cli::run(2, argv);
        std::fputs("after\n", stderr);
        std::fputs("unflushed", stdout);
        ::_exit(0);  // no flush at exit: only what the buffering already wrote reaches the pipe
    }
    ::close(pipeFds[1]);
    std::string combined;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) combined.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(combined, "Current hotkey: fn\nafter\n");
}

}  // namespace
}  // namespace parlo
