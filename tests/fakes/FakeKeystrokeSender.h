#pragma once

#include "platform/KeystrokeSender.h"

#include <vector>

namespace parlo::test {

// Records the paste keystrokes it is asked to send.
class FakeKeystrokeSender : public KeystrokeSender {
public:
    bool sendPasteKeystroke(std::uint16_t keyCode) override {
        sent.push_back(keyCode);
        return true;
    }
    std::vector<std::uint16_t> sent;
};

}  // namespace parlo::test
