#pragma once

#include <stdexcept>
#include <string>

namespace parlo {

// A transfer that failed below HTTP: no connection, TLS refused, connection dropped, time-out.
// what() is a sentence for the user; detail() the HTTP client's own words, for standard error.
class ModelNetworkError : public std::runtime_error {
public:
    ModelNetworkError(int code, const std::string& description, std::string detail = {});

    int code() const { return code_; }  // the HTTP client's error code
    const std::string& detail() const { return detail_; }

private:
    int code_;
    std::string detail_;
};

}  // namespace parlo
