#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ports/KeyEventMonitor.h"

namespace parlo {

// Several hotkey routes as one monitor: each monitor or grab is installed on every route, so the
// hotkey works through whichever route the desktop serves (the keyboard, a compositor binding).
// Main thread, like the routes themselves.
class KeyEventMonitorSet : public KeyEventMonitor {
public:
    explicit KeyEventMonitorSet(std::vector<std::shared_ptr<KeyEventMonitor>> routes);

    // Present when at least one route installed it.
    std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) override;
    std::optional<Token> addHotkeyMonitor(std::uint16_t keyCode, std::uint64_t modifierFlags, std::uint64_t eventMask,
                                          GlobalHandler handler) override;
    void removeMonitor(Token token) override;
    // Held when a route holds it; refused when a route was refused.
    KeyGrab grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) override;
    // Down when a route says so.
    bool keyDownNow(std::uint16_t keyCode) override;

private:
    using RouteTokens = std::vector<std::pair<KeyEventMonitor*, Token>>;
    std::optional<Token> keep(RouteTokens tokens);

    std::vector<std::shared_ptr<KeyEventMonitor>> routes_;
    std::map<Token, RouteTokens> installed_;
    Token next_ = 1;
};

}  // namespace parlo
