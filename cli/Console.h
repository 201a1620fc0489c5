#pragma once

#include <initializer_list>
#include <string_view>

namespace parlo::cli {

// Before any output, so lines of both streams arrive in the order they were written.
void lineBufferStandardStreams();

// Command output: whole lines on standard output, where scripts and the user expect every message
// of the command line, errors included.
void printLine(std::string_view text);

// Prints the lines and gives the exit status of a failed command, 1.
int failWith(std::initializer_list<std::string_view> lines);

}  // namespace parlo::cli
