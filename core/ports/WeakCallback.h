#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace parlo {

// Wraps `body` so the callback holds `owner` weakly: once the owner is gone the callback does
// nothing and returns a default value. Used for every callback handed to timers, monitors,
// windows and background tasks, so a late callback never touches a destroyed object.
//
//     queue.asyncAfter(1.5s, weakCallback(self, [](Controller& c) { c.showIdle(); }));
template <class Owner, class Body>
auto weakCallback(const std::weak_ptr<Owner>& owner, Body body) {
    return [weak = owner, body = std::move(body)](auto&&... args) mutable {
        using Result = std::invoke_result_t<Body&, Owner&, decltype(args)...>;
        if (auto self = weak.lock()) return std::invoke(body, *self, std::forward<decltype(args)>(args)...);
        if constexpr (!std::is_void_v<Result>) return Result{};
    };
}

template <class Owner, class Body>
auto weakCallback(const std::shared_ptr<Owner>& owner, Body body) {
    return weakCallback(std::weak_ptr<Owner>(owner), std::move(body));
}

// The same for a part of the owner, which lives exactly as long as the owner does.
template <class Owner, class Part, class Body>
auto weakCallback(const std::weak_ptr<Owner>& owner, Part& part, Body body) {
    return [weak = owner, part = &part, body = std::move(body)](auto&&... args) mutable {
        using Result = std::invoke_result_t<Body&, Part&, decltype(args)...>;
        if (auto alive = weak.lock()) return std::invoke(body, *part, std::forward<decltype(args)>(args)...);
        if constexpr (!std::is_void_v<Result>) return Result{};
    };
}

}  // namespace parlo
