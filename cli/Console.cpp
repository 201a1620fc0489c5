#include "Console.h"

#include <cstdio>

namespace parlo::cli {

void printLine(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int failWith(std::initializer_list<std::string_view> lines) {
    for (auto line : lines) printLine(line);
    return 1;
}

}  // namespace parlo::cli
