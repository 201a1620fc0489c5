#pragma once

#include <string>

namespace parlo {

// The few per-user settings kept outside config.json ("welcomeCompleted"). A missing or unreadable
// store reads as false. Callable from any thread (setup reads it on a background queue).
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual bool boolForKey(const std::string& key) const = 0;
    virtual void setBool(const std::string& key, bool value) = 0;

    static constexpr const char* welcomeCompletedKey = "welcomeCompleted";
};

}  // namespace parlo
