/*
 * Sends Diagnostics lines into two in-memory lists for the object's life: the constructor installs
 * a writer through replaceWriter and keeps the writer it returns, which the destructor puts back.
 * Every write and every read takes the same mutex.
 */
#pragma once

#include "text/Diagnostics.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlo::test {

// Collects the diagnostics lines written while it lives, from any thread, instead of printing them.
class CapturedDiagnostics {
public:
    CapturedDiagnostics()
        : previous_(Diagnostics::replaceWriter([this](Diagnostics::Stream stream, std::string_view line) {
              std::lock_guard lock(mutex_);
              (stream == Diagnostics::Stream::standardOutput ? output_ : error_).emplace_back(line);
          })) {}
    ~CapturedDiagnostics() { Diagnostics::replaceWriter(std::move(previous_)); }
    // Copying is deleted because the installed writer captures this object's address.
    CapturedDiagnostics(const CapturedDiagnostics&) = delete;
    CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

    // Returns a copy, so the caller can read it while writes continue.
    std::vector<std::string> standardOutput() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    std::vector<std::string> standardError() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> output_;
    std::vector<std::string> error_;
    Diagnostics::Writer previous_;
};

}  // namespace parlo::test
