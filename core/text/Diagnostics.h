#pragma once

#include <functional>
#include <string_view>

namespace parlo {

// The process's plain lines: standard output for what the user or a script reads, standard error
// for "Warning: " lines and a failing helper's own words. Each line leaves in one write and is
// flushed at once, so lines from different threads never interleave and a long step shows its line
// while it runs. Safe from any thread; not from an audio callback (it locks and allocates).
class Diagnostics {
public:
    enum class Stream { standardOutput, standardError };
    // Receives each line without its line end.
    using Writer = std::function<void(Stream stream, std::string_view line)>;

    static void printLine(std::string_view line);
    // "Warning: " and the message, on standard error.
    static void warn(std::string_view message);
    // A line on standard error as it is.
    static void printErrorLine(std::string_view line);

    // Sends every line to the writer instead of the process's streams, until replaced again; an empty
    // writer restores the streams. Returns the writer it replaces. For tests.
    static Writer replaceWriter(Writer writer);

private:
    static void write(Stream stream, std::string_view line);
};

}  // namespace parlo
