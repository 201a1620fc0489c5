#pragma once

#include "speech/EngineAnswer.h"
#include "speech/EngineRequest.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace parlo {

// The wire format between Parlo and parlo-engine, over a pair of pipes. Every value travels with
// its byte count, so prompts with line ends or any bytes arrive unchanged:
//   request: "transcribe <n>\n" or "prewarm <n>\n", then n times "<bytes>\n<argument>"
//   answer:  "ok <bytes>\n<text>", "failed <bytes>\n<text>" or "unsupported <bytes>\n<text>"
class EngineProtocol {
public:
    static constexpr std::size_t maxValueBytes = std::size_t{16} << 20;
    static constexpr std::size_t maxArguments = 256;

    static std::string encode(const EngineRequest& request);
    static std::string encode(const EngineAnswer& answer);

    // Buffered reading from one descriptor. Not thread-safe; one reader per pipe.
    class Reader {
    public:
        enum class Status { ok, endOfFile, timedOut, garbage };
        explicit Reader(int fd) : fd_(fd) {}
        // `firstByteTimeout` bounds the wait for a message to begin (none: wait forever); once it
        // has begun, the rest must follow within `restTimeout`.
        Status read(EngineRequest& request, std::optional<std::chrono::milliseconds> firstByteTimeout,
                    std::chrono::milliseconds restTimeout);
        Status read(EngineAnswer& answer, std::optional<std::chrono::milliseconds> firstByteTimeout,
                    std::chrono::milliseconds restTimeout);

    private:
        Status fill(std::optional<std::chrono::steady_clock::time_point> deadline);
        Status line(std::string& out, std::chrono::steady_clock::time_point deadline);
        Status exact(std::size_t count, std::string& out, std::chrono::steady_clock::time_point deadline);
        Status waitForStart(std::optional<std::chrono::milliseconds> timeout);
        Status readHeader(std::optional<std::chrono::milliseconds> firstByteTimeout,
                          std::chrono::milliseconds restTimeout, std::size_t limit, std::string& word,
                          std::size_t& count, std::chrono::steady_clock::time_point& deadline);

        int fd_;
        std::string buffer_;
    };

    // Writes everything or returns false (broken pipe, closed descriptor).
    static bool writeAll(int fd, const std::string& bytes);
};

}  // namespace parlo
