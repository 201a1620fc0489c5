// The `parlo` executable. A compositor's key binding runs `parlo ptt` at every press and release,
// so that command is answered here with the bus library alone; every other command is the full
// program, loaded from the private library installed beside the executable.
#include "Console.h"
#include "ProgramLibrary.h"
#include "PttCommand.h"

#include <optional>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "ptt") {
        parlo::cli::lineBufferStandardStreams();
        return parlo::cli::cmdPtt(argc > 2 ? std::optional<std::string>(argv[2]) : std::nullopt);
    }
    return parlo::cli::runProgramLibrary(argc, argv);
}
