/*
 * Sends every line, under one mutex, either to a replaceable writer or to the process's stdout or
 * stderr. The lock covers both the swap in replaceWriter and each write, so a writer is never
 * swapped out while a line is inside it. A line sent to a process stream leaves as one fwrite
 * together with its newline and is flushed at once.
 */
#include "text/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace parlo {

namespace {

// Function-local statics are built on first use, so a line written during another file's static
// initialization still finds them.
std::mutex& writerMutex() {
    static std::mutex mutex;
    return mutex;
}

Diagnostics::Writer& currentWriter() {
    static Diagnostics::Writer writer;
    return writer;
}

void writeToProcessStream(Diagnostics::Stream stream, std::string_view line) {
    std::FILE* file = stream == Diagnostics::Stream::standardOutput ? stdout : stderr;
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), file);
    std::fflush(file);
}

}  // namespace

void Diagnostics::printLine(std::string_view line) {
    write(Stream::standardOutput, line);
}

void Diagnostics::warn(std::string_view message) {
    write(Stream::standardError, "Warning: " + std::string(message));
}

void Diagnostics::printErrorLine(std::string_view line) {
    write(Stream::standardError, line);
}

Diagnostics::Writer Diagnostics::replaceWriter(Writer writer) {
    std::lock_guard lock(writerMutex());
    return std::exchange(currentWriter(), std::move(writer));
}

void Diagnostics::write(Stream stream, std::string_view line) {
    std::lock_guard lock(writerMutex());
    if (const Writer& writer = currentWriter()) {
        writer(stream, line);
    } else {
        writeToProcessStream(stream, line);
    }
}

}  // namespace parlo
