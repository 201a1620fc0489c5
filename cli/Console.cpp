/*
 * Console helpers: line buffering for both streams, and whole-line output through Diagnostics.
 */
#include "Console.h"

#include "text/Diagnostics.h"

#include <cstdio>

namespace parlo::cli {

void lineBufferStandardStreams() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

void printLine(std::string_view text) {
    Diagnostics::printLine(text);
}

int failWith(std::initializer_list<std::string_view> lines) {
    // An empty list prints nothing but still returns 1.
    for (auto line : lines) printLine(line);
    return 1;
}

}  // namespace parlo::cli
