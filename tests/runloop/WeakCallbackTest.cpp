/*
 * Tests weakCallback, which holds an owner weakly and forwards calls only while that owner lives,
 * returning an empty optional once it is gone. A second form ties reaching a part to the lifetime
 * of a separate owner. A last case runs such callbacks as timers and delays on the fake main queue
 * after the owner is released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fakes/ManualMainQueue.h"
#include "ports/WeakCallback.h"

namespace parlo {
namespace {

struct Owner {
    std::string seen;
};

TEST(WeakCallback, ForwardsWhileTheOwnerLivesAndReturnsADefaultAfterwards) {
    auto owner = std::make_shared<Owner>();
    auto describe = weakCallback(owner, [](Owner& self, const std::string& text, int n) -> std::optional<int> {
        self.seen += text;
        return n * 2;
    });
    // The callback's optional result comes back as 42.
    EXPECT_EQ(describe(std::string("a"), 21), 42);
    EXPECT_EQ(owner->seen, "a");

    std::weak_ptr<Owner> watch = owner;
    owner.reset();
    EXPECT_TRUE(watch.expired()) << "the callback must not keep its owner alive";
    // The owner is gone, so the lambda is not called and the result is nullopt.
    EXPECT_EQ(describe(std::string("b"), 1), std::nullopt);
}

// A part held by its owner: the callback reaches the part only while the owner (not the part) lives.
TEST(WeakCallback, APartIsReachedOnlyWhileItsOwnerLives) {
    struct Whole {
        Owner part;
    };
    auto whole = std::make_shared<Whole>();
    const std::weak_ptr<void> lifetime = whole;
    // The part is passed by reference, but only the weak lifetime decides whether it may be
    // reached.
    auto append = weakCallback(lifetime, whole->part, [](Owner& part, char c) -> std::optional<char> {
        part.seen += c;
        return c;
    });
    EXPECT_EQ(append('a'), 'a');
    EXPECT_EQ(whole->part.seen, "a");
    whole.reset();
    EXPECT_TRUE(lifetime.expired()) << "the callback must not keep the owner alive";
    EXPECT_EQ(append('b'), std::nullopt) << "the part went with its owner";
}

TEST(WeakCallback, TimerAndDelayOfAGoneOwnerDoNothing) {
    test::ManualMainQueue queue;
    auto owner = std::make_shared<Owner>();
    auto survivor = std::make_shared<Owner>();
    auto tick = queue.scheduleRepeating(MainQueue::Duration(0.5), weakCallback(owner, [](Owner& self) { self.seen += 't'; }));
    queue.asyncAfter(MainQueue::Duration(1.0), weakCallback(owner, [](Owner& self) { self.seen += 'd'; }));
    queue.asyncAfter(MainQueue::Duration(1.0), weakCallback(survivor, [](Owner& self) { self.seen += 'd'; }));
    // One tick at 0.5 reaches the live owner.
    queue.advance(0.5);
    EXPECT_EQ(owner->seen, "t");
    std::weak_ptr<Owner> watch = owner;
    owner.reset();
    EXPECT_TRUE(watch.expired());
    // Ticks at 1.0 and 1.5 plus the two delays due at 1.0 make four tasks run; only the survivor's
    // callback has an effect.
    EXPECT_EQ(queue.advance(1.0), 4u);  // two ticks and two delays ran, harmlessly for the gone owner
    EXPECT_EQ(survivor->seen, "d");
}

}  // namespace
}  // namespace parlo
