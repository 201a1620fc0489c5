#pragma once

namespace parlo::cli {

// Loads the full program from PARLO_PROGRAM_LIBRARY, a path relative to the executable's own folder
// that holds in the build tree as in an installed prefix, and runs the command there. Returns its
// exit status, or 1 with one line saying why when the library cannot be loaded.
int runProgramLibrary(int argc, char** argv);

}  // namespace parlo::cli
