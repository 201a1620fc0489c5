#include "ProgramLibrary.h"

#include "Console.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace parlo::cli {

namespace {

using Entry = int (*)(int, char**);

int cannotLoad(const std::string& reason) {
    lineBufferStandardStreams();
    return failWith({"Error: Parlo's program library could not be loaded: " + reason});
}

}  // namespace

int runProgramLibrary(int argc, char** argv) {
    std::error_code error;
    // The executable's real folder, as the dynamic loader's $ORIGIN: a symbolic link to it elsewhere
    // still finds the library.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return cannotLoad("/proc/self/exe: " + error.message());
    const std::filesystem::path path = (self.parent_path() / PARLO_PROGRAM_LIBRARY).lexically_normal();
    void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) return cannotLoad(::dlerror());
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, "parlo_main"));
    if (!entry) return cannotLoad(::dlerror());
    return entry(argc, argv);
}

}  // namespace parlo::cli
