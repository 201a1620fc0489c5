#include "CommandLine.h"

#include <cstdio>

namespace parlo::cli {

int run(int, char**) {
    std::puts("Parlo 0.1.0");
    return 0;
}

}  // namespace parlo::cli
