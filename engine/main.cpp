// parlo-engine: Parlo's resident speech engine. Started by Parlo with a pipe on standard input and
// one on standard output; see EngineProtocol for what travels over them.
#include "EngineServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    int threads = 4;
    long idleSeconds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--threads") threads = std::atoi(argv[i + 1]);
        else if (option == "--idle-seconds") idleSeconds = std::atol(argv[i + 1]);
        else {
            std::fprintf(stderr, "parlo-engine: unknown option %s\n", option.c_str());
            return 64;
        }
    }
    if (threads < 1) threads = 1;
    // A Parlo that went away closes the pipe; writing the answer must then end us quietly.
    std::signal(SIGPIPE, SIG_IGN);
    parlo::EngineServer server(threads);
    std::optional<std::chrono::seconds> idle;
    if (idleSeconds > 0) idle = std::chrono::seconds(idleSeconds);
    return server.run(STDIN_FILENO, STDOUT_FILENO, idle);
}
