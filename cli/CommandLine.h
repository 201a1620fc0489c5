#pragma once

namespace parlo::cli {

// The process entry: prepares the standard streams, dispatches on the first argument and returns
// the exit status (commands that fail may end the process themselves).
int run(int argc, char** argv);

}  // namespace parlo::cli
