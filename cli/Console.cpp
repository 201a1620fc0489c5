#include "Console.h"

#include "text/Diagnostics.h"

namespace parlo::cli {

void printLine(std::string_view text) {
    Diagnostics::printLine(text);
}

int failWith(std::initializer_list<std::string_view> lines) {
    for (auto line : lines) printLine(line);
    return 1;
}

}  // namespace parlo::cli
