/*
 * Frames messages between Parlo and the engine helper over pipes. Every message starts with a
 * header line "<word> <count>\n". A request's count is its number of arguments, each sent as
 * "<size>\n" followed by that many bytes. An answer's count is the byte length of the text that
 * follows. The Reader keeps one buffer across messages, so bytes read past one message become the
 * start of the next. The first byte may be awaited without limit, but the rest of the message must
 * arrive within restTimeout, counted from that first byte.
 */
#include "speech/EngineProtocol.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <poll.h>
#include <unistd.h>

namespace parlo {

namespace {

using Clock = std::chrono::steady_clock;
// A header or size line longer than this is garbage. The buffer is checked against it before each
// further fill, so a stream without a newline cannot be waited on forever.
constexpr std::size_t maxHeaderBytes = 64;

// Twelve digits at most keeps every value far inside size_t. from_chars must consume the whole
// text, so "12 ", "-1", "+3" and "" are all rejected, as is any value above `limit`.
std::optional<std::size_t> parseCount(std::string_view text, std::size_t limit) {
    std::size_t value = 0;
    if (text.empty() || text.size() > 12) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
    return value;
}

// "<word> <count>" with a known word.
bool splitHeader(const std::string& header, std::string_view& word, std::size_t& count, std::size_t limit) {
    // Splits at the first space, e.g. "ok 5" gives word "ok" and count 5. The callers decide
    // whether the word is known.
    const std::size_t space = header.find(' ');
    if (space == std::string::npos) return false;
    word = std::string_view(header).substr(0, space);
    const auto parsed = parseCount(std::string_view(header).substr(space + 1), limit);
    if (!parsed) return false;
    count = *parsed;
    return true;
}

}  // namespace

std::string EngineProtocol::encode(const EngineRequest& request) {
    std::string out = request.kind == EngineRequest::Kind::prewarm        ? "prewarm "
                      : request.kind == EngineRequest::Kind::detectSpeech ? "speech "
                                                                           : "transcribe ";
    // Values carry their own length, so they may hold newlines or spaces. For example, transcribe
    // with {"-m", "a b"} encodes as "transcribe 2\n2\n-m3\na b".
    out += std::to_string(request.arguments.size()) + "\n";
    for (const auto& argument : request.arguments) out += std::to_string(argument.size()) + "\n" + argument;
    return out;
}

std::string EngineProtocol::encode(const EngineAnswer& answer) {
    const char* word = answer.kind == EngineAnswer::Kind::ok       ? "ok "
                       : answer.kind == EngineAnswer::Kind::failed ? "failed "
                                                                   : "unsupported ";
    // For example, ok with text "hi" encodes as "ok 2\nhi".
    return word + std::to_string(answer.text.size()) + "\n" + answer.text;
}

// Loops over partial writes and retries on EINTR. Any other error, such as a closed pipe, returns
// false and leaves the bytes already written in the pipe.
bool EngineProtocol::writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

EngineProtocol::Reader::Status EngineProtocol::Reader::fill(std::optional<Clock::time_point> deadline) {
    for (;;) {
        // -1 makes poll wait without limit when there is no deadline.
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return Status::timedOut;
            // Capped at 2^30 ms so the remaining time fits poll's int argument.
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // A poll failure other than EINTR is reported as the end of the stream.
            return Status::endOfFile;
        }
        if (ready == 0) return Status::timedOut;
        // Appends the result of one successful read per call; line() and exact() loop until they
        // have enough.
        std::array<char, 65536> chunk;
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n < 0) {
            // EAGAIN goes back to poll instead of ending the stream.
            if (errno == EINTR || errno == EAGAIN) continue;
            return Status::endOfFile;
        }
        if (n == 0) return Status::endOfFile;
        buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        return Status::ok;
    }
}

EngineProtocol::Reader::Status EngineProtocol::Reader::waitForStart(std::optional<std::chrono::milliseconds> timeout) {
    // Bytes left over from an earlier read already count as the start of the next message, so
    // there is no wait.
    if (!buffer_.empty()) return Status::ok;
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;
    return fill(deadline);
}

EngineProtocol::Reader::Status EngineProtocol::Reader::line(std::string& out, Clock::time_point deadline) {
    for (;;) {
        if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
            if (end > maxHeaderBytes) return Status::garbage;
            out = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Status::ok;
        }
        if (buffer_.size() > maxHeaderBytes) return Status::garbage;
        if (const Status status = fill(deadline); status != Status::ok)
            return status == Status::endOfFile && !buffer_.empty() ? Status::garbage : status;
    }
}

EngineProtocol::Reader::Status EngineProtocol::Reader::exact(std::size_t count, std::string& out,
                                                             Clock::time_point deadline) {
    while (buffer_.size() < count) {
        if (const Status status = fill(deadline); status != Status::ok)
            return status == Status::endOfFile ? Status::garbage : status;
    }
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return Status::ok;
}

// Every message starts with one header line, a word and a count up to `limit`; the rest of the
// message must follow by the deadline.
EngineProtocol::Reader::Status EngineProtocol::Reader::readHeader(std::optional<std::chrono::milliseconds> firstByteTimeout,
                                                                  std::chrono::milliseconds restTimeout, std::size_t limit,
                                                                  std::string& word, std::size_t& count,
                                                                  Clock::time_point& deadline) {
    if (const Status status = waitForStart(firstByteTimeout); status != Status::ok) return status;
    // The deadline starts only once the first byte is there, so an idle wait for the next message
    // is not counted against restTimeout.
    deadline = Clock::now() + restTimeout;
    std::string header;
    if (const Status status = line(header, deadline); status != Status::ok) return status;
    std::string_view headerWord;
    if (!splitHeader(header, headerWord, count, limit)) return Status::garbage;
    word = headerWord;
    return Status::ok;
}

EngineProtocol::Reader::Status EngineProtocol::Reader::read(EngineRequest& request,
                                                            std::optional<std::chrono::milliseconds> firstByteTimeout,
                                                            std::chrono::milliseconds restTimeout) {
    Clock::time_point deadline;
    std::string word;
    std::size_t count = 0;
    if (const Status status = readHeader(firstByteTimeout, restTimeout, maxArguments, word, count, deadline);
        status != Status::ok)
        return status;
    // An unknown word is garbage. If reading fails part-way, `request` keeps the arguments already
    // read.
    if (word == "transcribe") request.kind = EngineRequest::Kind::transcribe;
    else if (word == "prewarm") request.kind = EngineRequest::Kind::prewarm;
    else if (word == "speech") request.kind = EngineRequest::Kind::detectSpeech;
    else return Status::garbage;
    request.arguments.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::string size;
        if (const Status status = line(size, deadline); status != Status::ok) return status;
        // Each argument is limited to maxValueBytes, just as the header limits the number of
        // arguments to maxArguments.
        const auto bytes = parseCount(size, maxValueBytes);
        if (!bytes) return Status::garbage;
        std::string value;
        if (const Status status = exact(*bytes, value, deadline); status != Status::ok) return status;
        request.arguments.push_back(std::move(value));
    }
    return Status::ok;
}

EngineProtocol::Reader::Status EngineProtocol::Reader::read(EngineAnswer& answer,
                                                            std::optional<std::chrono::milliseconds> firstByteTimeout,
                                                            std::chrono::milliseconds restTimeout) {
    Clock::time_point deadline;
    std::string word;
    std::size_t bytes = 0;
    // Here the header's count is the byte length of the text, limited by maxValueBytes.
    if (const Status status = readHeader(firstByteTimeout, restTimeout, maxValueBytes, word, bytes, deadline);
        status != Status::ok)
        return status;
    if (word == "ok") answer.kind = EngineAnswer::Kind::ok;
    else if (word == "failed") answer.kind = EngineAnswer::Kind::failed;
    else if (word == "unsupported") answer.kind = EngineAnswer::Kind::unsupported;
    else return Status::garbage;
    // Replaces answer.text with exactly the announced number of bytes.
    return exact(bytes, answer.text, deadline);
}

}  // namespace parlo
