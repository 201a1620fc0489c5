#pragma once

#include <initializer_list>
#include <string_view>

namespace parlo::cli {

// Command output: whole lines on standard output, where scripts and the user expect every message
// of the command line, errors included.
void printLine(std::string_view text);

// Prints the lines and ends the process with status 1.
[[noreturn]] void failWith(std::initializer_list<std::string_view> lines);

}  // namespace parlo::cli
