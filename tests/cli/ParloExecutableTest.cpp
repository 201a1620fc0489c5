// The one `parlo` executable: `ptt` is answered by the executable alone, every other command by the
// program library it loads from beside its real folder, as installed and as built.
#include "RunParlo.h"

#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::runParlo;

TEST(ParloExecutable, PttNeedsNoProgramLibraryAndTheOtherCommandsFindItFromTheRealExecutable) {
    test::TempHome home;
    test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const fs::path bin = home.path() / "prefix" / "bin";
    fs::create_directories(bin);
    fs::copy_file(PARLO_EXECUTABLE, bin / "parlo");

    const auto alone = runParlo({"ptt", "press"}, false, bin / "parlo");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "Error: Parlo is not running.\n") << "the key's command loads nothing more";
    const auto missing = runParlo({"--help"}, false, bin / "parlo");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.starts_with("Error: Parlo's program library could not be loaded: ")) << missing.out;
    EXPECT_NE(missing.out.find("libparlo-main.so"), std::string::npos) << missing.out;

    // Where an install puts it, reached also through a symbolic link in another folder, as from a
    // user's ~/.local/bin.
    const fs::path library = bin / PARLO_PROGRAM_LIBRARY;
    fs::create_directories(library.parent_path());
    fs::copy_file(fs::path(PARLO_EXECUTABLE).parent_path() / PARLO_PROGRAM_LIBRARY, library);
    fs::create_directories(home.path() / "links");
    fs::create_symlink(bin / "parlo", home.path() / "links" / "parlo");
    for (const fs::path& executable : {fs::path(PARLO_EXECUTABLE), bin / "parlo", home.path() / "links" / "parlo"}) {
        const auto help = runParlo({"--help"}, false, executable);
        EXPECT_EQ(help.status, 0) << executable;
        EXPECT_TRUE(help.out.starts_with("Parlo ")) << executable << ": " << help.out;
    }
}

}  // namespace
}  // namespace parlo
