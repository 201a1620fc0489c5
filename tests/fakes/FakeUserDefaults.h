/*
 * Stores booleans in a map under a mutex so several threads may read and write. A key never set
 * reads as false.
 */
#pragma once

#include "ports/UserDefaults.h"

#include <map>
#include <mutex>

namespace parlo::test {

class FakeUserDefaults : public UserDefaults {
public:
    bool boolForKey(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        return found != values_.end() && found->second;
    }
    void setBool(const std::string& key, bool value) override {
        std::lock_guard lock(mutex_);
        values_[key] = value;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, bool> values_;
};

}  // namespace parlo::test
