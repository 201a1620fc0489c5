/*
 * Installs each monitor or grab on every route and keeps, under a token of its own, the route
 * tokens that resulted, so one removeMonitor undoes it on each route that took it. Routes that
 * decline are left out of the list, and an install no route took gets no token.
 */
#include "KeyEventMonitorSet.h"

namespace parlo {

KeyEventMonitorSet::KeyEventMonitorSet(std::vector<std::shared_ptr<KeyEventMonitor>> routes)
    : routes_(std::move(routes)) {}

// An empty list gets nullopt and uses no token; others count from 1, independent of the routes'
// tokens.
std::optional<KeyEventMonitor::Token> KeyEventMonitorSet::keep(RouteTokens tokens) {
    if (tokens.empty()) return std::nullopt;
    const Token token = next_++;
    installed_.emplace(token, std::move(tokens));
    return token;
}

std::optional<KeyEventMonitor::Token> KeyEventMonitorSet::addGlobalMonitor(std::uint64_t eventMask,
                                                                           GlobalHandler handler) {
    RouteTokens tokens;
    for (const auto& route : routes_)
        if (const auto token = route->addGlobalMonitor(eventMask, handler)) tokens.emplace_back(route.get(), *token);
    return keep(std::move(tokens));
}

std::optional<KeyEventMonitor::Token> KeyEventMonitorSet::addHotkeyMonitor(std::uint16_t keyCode,
                                                                           std::uint64_t modifierFlags,
                                                                           std::uint64_t eventMask,
                                                                           GlobalHandler handler) {
    RouteTokens tokens;
    for (const auto& route : routes_)
        if (const auto token = route->addHotkeyMonitor(keyCode, modifierFlags, eventMask, handler))
            tokens.emplace_back(route.get(), *token);
    return keep(std::move(tokens));
}

void KeyEventMonitorSet::removeMonitor(Token token) {
    const auto found = installed_.find(token);
    // An unknown or already removed token does nothing.
    if (found == installed_.end()) return;
    for (const auto& [route, routeToken] : found->second) route->removeMonitor(routeToken);
    installed_.erase(found);
}

KeyEventMonitor::KeyGrab KeyEventMonitorSet::grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    RouteTokens tokens;
    bool refused = false;
    for (const auto& route : routes_) {
        const KeyGrab grab = route->grabKey(keyCode, modifierFlags);
        if (grab.token) tokens.emplace_back(route.get(), *grab.token);
        // One refusal marks the result refused even when another route holds the grab.
        refused = refused || grab.refused;
    }
    return {keep(std::move(tokens)), refused};
}

bool KeyEventMonitorSet::keyDownNow(std::uint16_t keyCode) {
    for (const auto& route : routes_)
        if (route->keyDownNow(keyCode)) return true;
    return false;
}

}  // namespace parlo
