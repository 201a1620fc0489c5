/*
 * Runs the built parlo command-line binary as a child process with its download-model subcommand
 * against the fixture's loopback model server. Each test checks standard output, the exit status,
 * the file left in the models directory and the requests the server saw. The cases are a first
 * download and a repeat that stays off the network, failures that exit with 1, a FIFO standing
 * where the model file goes, and a run with standard error on a pseudo-terminal, where a progress
 * bar drawn with carriage returns is expected.
 */
#include "LoopbackModelServer.h"
#include "ModelServerTest.h"

#include "ports/ChildProcess.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::LoopbackModelServer;

const fs::path kParlo = PARLO_BINARY_DIR "/cli/parlo";

class DownloadModelCommandTest : public test::ModelServerTest {
protected:
    // The URL the command prints for a model name: the server's endpoint followed by the same path
    // the routes use.
    std::string address(const std::string& name) const {
        return server.endpoint() + "/ggerganov/whisper.cpp/resolve/main/ggml-" + name + ".bin";
    }
};

TEST_F(DownloadModelCommandTest, PrintsTheDownloadLinesAndSucceeds) {
    const std::string body = "GGUF" + std::string(100000, '\x01');
    server.route("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin",
                 [body](const httplib::Request&, httplib::Response& response) {
                     response.set_content(body, "application/octet-stream");
                 });

    const auto result = ChildProcess::run(kParlo, {"download-model", "tiny.en"});
    EXPECT_EQ(result.standardOutput, "Downloading ggml-tiny.en.bin from " + address("tiny.en") +
                                         "...\nModel downloaded to " + (models / "ggml-tiny.en.bin").string() +
                                         "\n");
    EXPECT_EQ(result.standardError, "");  // no progress bar when standard error is no terminal
    EXPECT_FALSE(result.terminatedBySignal);
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(fs::file_size(models / "ggml-tiny.en.bin"), body.size());

    // The second run finds the file and reports it, so the server's request list stays at one
    // entry.
    const auto again = ChildProcess::run(kParlo, {"download-model", "tiny.en"});
    EXPECT_EQ(again.standardOutput, "Model already exists at " + (models / "ggml-tiny.en.bin").string() + "\n");
    EXPECT_EQ(again.terminationStatus, 0);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DownloadModelCommandTest, FailuresPrintTheErrorAndExitWithOne) {
    struct Case {
        std::string name;
        std::string expectedOutput;
    };
    // An unknown but well-formed name reaches the server and gets its 404 after the Downloading
    // line. A path-like name such as "../outside" fails before that line is printed.
    const Case cases[] = {
        {"nosuchmodel", "Downloading ggml-nosuchmodel.bin from " + address("nosuchmodel") +
                            "...\nError: Download failed with HTTP status 404. The model file was not found "
                            "on the server.\n"},
        {"../outside", "Error: Failed to download model\n"},
    };
    for (const auto& c : cases) {
        const auto result = ChildProcess::run(kParlo, {"download-model", c.name});
        EXPECT_EQ(result.standardOutput, c.expectedOutput) << c.name;
        EXPECT_FALSE(result.terminatedBySignal) << c.name;
        EXPECT_EQ(result.terminationStatus, 1) << c.name;
    }
    // The 404 leaves no file behind under the requested name.
    EXPECT_FALSE(fs::exists(models / "ggml-nosuchmodel.bin"));
}

TEST_F(DownloadModelCommandTest, AFifoInTheWayIsNamedWithoutWaitingForAWriter) {
    fs::create_directories(models);
    const fs::path fifo = models / "ggml-tiny.en.bin";
    // A FIFO sits at the destination path. Opening it for reading would block until a writer came,
    // so the quick error and the empty request list expect the file type to be checked before any
    // open or download.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto result = ChildProcess::run(kParlo, {"download-model", "tiny.en"});
    EXPECT_EQ(result.standardOutput, "Error: " + fifo.string() + " is not a regular file\n");
    EXPECT_EQ(result.terminationStatus, 1);
    EXPECT_TRUE(server.requests().empty());
}

// Runs the command with standard error on a pseudo-terminal, as in an interactive shell, and
// standard output on a pipe.
struct TerminalRun {
    std::string standardOutput;
    std::string terminalText;
    int status = -1;
};

// Builds a null-terminated argv whose pointers point into storage, which must stay alive until
// execv.
TerminalRun runWithTerminal(const std::vector<std::string>& arguments) {
    std::vector<std::string> storage{kParlo.string()};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int master = -1, slave = -1, out[2];
    // If either the terminal or the pipe cannot be opened, an empty result with status -1 comes
    // back.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    // In the child, standard error goes to the terminal's slave side and standard output to the
    // pipe's write end. Every other descriptor copy is closed so the parent sees the end once the
    // child exits, and 127 marks a failed exec.
    if (child == 0) {
        ::dup2(slave, STDERR_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(master);
        ::close(slave);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    ::close(out[1]);
    TerminalRun run;
    char buffer[4096];
    for (;;) {  // the terminal reads EIO once the child has closed its side
        // The terminal is drained first while the child runs. EINTR retries the read, and zero or
        // any other error ends the loop.
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count > 0) run.terminalText.append(buffer, static_cast<std::size_t>(count));
        else if (count < 0 && errno == EINTR) continue;
        else break;
    }
    // Standard output is read to end of file only after the terminal side has closed.
    for (ssize_t count; (count = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.standardOutput.append(buffer, static_cast<std::size_t>(count));
    ::close(master);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(DownloadModelCommandTest, DrawsAProgressBarOnlyOnATerminal) {
    const std::string body = "lmgg" + std::string(4 * 1024 * 1024, '\x02');
    server.route("/ggerganov/whisper.cpp/resolve/main/ggml-base.bin",
                 [body](const httplib::Request&, httplib::Response& response) {
                     response.set_content(body, "application/octet-stream");
                 });

    const TerminalRun run = runWithTerminal({"download-model", "base"});
    EXPECT_EQ(run.status, 0);
    // The lines on standard output are the same as without a terminal.
    EXPECT_EQ(run.standardOutput, "Downloading ggml-base.bin from " + address("base") +
                                      "...\nModel downloaded to " + (models / "ggml-base.bin").string() + "\n");
    // More than two carriage returns means the bar was redrawn several times; the body of just
    // over 4 MiB gives it room to advance.
    EXPECT_GT(std::count(run.terminalText.begin(), run.terminalText.end(), '\r'), 2) << run.terminalText;
    // The final bar is 40 '#' characters wide at 100%, and the terminal text must end with a
    // newline after it.
    EXPECT_NE(run.terminalText.find("[" + std::string(40, '#') + "] 100%"), std::string::npos) << run.terminalText;
    EXPECT_TRUE(run.terminalText.ends_with("\n")) << run.terminalText;
}

}  // namespace
}  // namespace parlo
