#pragma once

#include <stdexcept>
#include <string>

namespace parlo {

// A transfer that failed below HTTP: no connection, TLS refused, connection dropped, time-out.
// what() is the HTTP client's own description of what went wrong.
class ModelNetworkError : public std::runtime_error {
public:
    ModelNetworkError(int code, const std::string& description);

    int code() const { return code_; }  // the HTTP client's error code

private:
    int code_;
};

}  // namespace parlo
