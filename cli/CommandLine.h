#pragma once

#include <string>

namespace parlo::cli {

// The process entry: prepares the standard streams, dispatches on the first argument and returns
// the exit status, which main() hands to the system: 0, or 1 when the command failed.
int run(int argc, char** argv);

// "Parlo 0.1.0: push-to-talk ..." up to the generated model list, without the final newline.
std::string usageText();
void printUsage();

}  // namespace parlo::cli
