#pragma once

namespace parlo {

// Start at login. setEnabled throws std::exception when the desktop would not change it.
class LoginItemControlling {
public:
    virtual ~LoginItemControlling() = default;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

}  // namespace parlo
