#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "ports/KeyEventMonitor.h"

namespace parlo {
// Readable key events in test failures.
inline void PrintTo(const KeyEvent& event, std::ostream* out) {
    static const char* const kinds[] = {"keyDown", "keyUp", "flagsChanged"};
    *out << kinds[static_cast<int>(event.type)] << "(" << event.keyCode << ", 0x" << std::hex << event.modifierFlags
         << std::dec << (event.isRepeat ? ", repeat)" : ")");
}
}  // namespace parlo

namespace parlo::test {

// A key-event monitor driven by the test: it records what is installed and removed, and emits
// events to the installed handlers whose mask covers the event's kind.
class FakeKeyEventMonitor : public KeyEventMonitor {
public:
    std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) override;
    void removeMonitor(Token token) override;
    KeyGrab grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) override;
    bool keyDownNow(std::uint16_t keyCode) override {
        for (const std::uint16_t down : keysDownNow)
            if (down == keyCode) return true;
        return false;
    }

    // Delivers to the installed monitors.
    void emitGlobal(const KeyEvent& event);

    // When set, the next installs fail (return no token).
    bool refuseInstall = false;
    // When set, grabs are refused as when another client holds the key.
    bool refuseGrab = false;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> grabbed;  // every grab asked for
    std::vector<Token> grabTokens;                                  // the tokens handed out for them
    std::vector<Token> removed;
    std::vector<std::uint64_t> installedMasks;
    // Keys the source has down, their events not yet emitted.
    std::vector<std::uint16_t> keysDownNow;
    std::size_t activeGlobal() const { return global_.size(); }

private:
    Token next_ = 1;
    std::map<Token, std::pair<std::uint64_t, GlobalHandler>> global_;
};

}  // namespace parlo::test
