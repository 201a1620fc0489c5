#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace parlo {

// One blocking HTTP GET whose body is streamed into an open file. Redirects are followed hop by
// hop, each target checked like the first address, so a redirect cannot downgrade to plain http.
class HttpFileTransfer {
public:
    // Called after every chunk written; expected is the final response's content length, or -1.
    using Progress = std::function<void(std::int64_t written, std::int64_t expected)>;

    static constexpr int maxRedirects = 10;

    // Returns the final response's HTTP status. Only a 200 body reaches `out`; any other body is
    // dropped. Throws ModelNetworkError when the transfer fails, ModelDownloadError
    // (downloadFailed) for a disallowed address, std::system_error when writing the file fails.
    static long fetch(const std::string& address, std::FILE* out, const Progress& progress);
};

}  // namespace parlo
