// parlo-engine: Parlo's resident speech engine. Started by Parlo with a pipe on standard input and
// one on standard output; see EngineProtocol for what travels over them.
#include "EngineServer.h"

#include "speech/EngineEnvironment.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Replaces this process with a fresh helper on the same pipes, its threads waiting as `passive`
// says; it loads the model and warms up before it reads the next request. Returns on failure.
void startOver(int threads, std::chrono::seconds idleLeft, bool passive, const std::vector<std::string>& warm) {
    std::vector<std::string> args{"parlo-engine", "--threads", std::to_string(threads), "--idle-seconds",
                                  std::to_string(idleLeft.count()), "--warm", std::to_string(warm.size())};
    args.insert(args.end(), warm.begin(), warm.end());
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "OMP_WAIT_POLICY=", 16) != 0) environment.emplace_back(*entry);
    if (passive) environment.emplace_back("OMP_WAIT_POLICY=passive");
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve("/proc/self/exe", argv.data(), envp.data());
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 4;
    long idleSeconds = 0;
    std::vector<std::string> warm;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--threads") threads = std::atoi(argv[i + 1]);
        else if (option == "--idle-seconds") idleSeconds = std::atol(argv[i + 1]);
        else if (option == "--warm") {
            // The request that warms up a helper that started itself over: a count, then its arguments.
            const long count = std::atol(argv[i + 1]);
            for (long k = 0; k < count && i + 2 < argc; ++k, ++i) warm.emplace_back(argv[i + 2]);
        } else {
            std::fprintf(stderr, "parlo-engine: unknown option %s\n", option.c_str());
            return 64;
        }
    }
    if (threads < 1) threads = 1;
    // A Parlo that went away closes the pipe; writing the answer must then end us quietly.
    std::signal(SIGPIPE, SIG_IGN);
    parlo::EngineServer server(threads);
    // The marker is Parlo's, given only when the user chose no wait policy of their own.
    if (const char* wait = std::getenv("PARLO_ENGINE_WAIT"); wait && std::string("PARLO_ENGINE_WAIT=") + wait == parlo::engineWaitMarker)
        server.setRestart([threads](std::chrono::seconds idleLeft, bool passive, const std::vector<std::string>& request) {
            startOver(threads, idleLeft, passive, request);
        });
    if (!warm.empty()) server.handle({parlo::EngineRequest::Kind::prewarm, warm});
    std::optional<std::chrono::seconds> idle;
    if (idleSeconds > 0) idle = std::chrono::seconds(idleSeconds);
    return server.run(STDIN_FILENO, STDOUT_FILENO, idle);
}
