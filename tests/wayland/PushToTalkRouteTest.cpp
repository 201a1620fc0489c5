// `parlo ptt` as the hotkey logic sees it: the route's events go through a real HotkeyManager, so a
// press or release that does not reach the pipeline as the keyboard's would shows here.
#include "wayland/KeyEventMonitorSet.h"
#include "wayland/PushToTalkKeyMonitor.h"

#include "keys/KeyCodes.h"
#include "controller/HotkeyManager.h"
#include "fakes/FakeKeyEventMonitor.h"

#include <gtest/gtest.h>

#include <string>

namespace parlo {
namespace {

struct Pipeline {
    std::string seen;  // "d" per key down, "u" per key up
    std::shared_ptr<HotkeyManager> manager;

    Pipeline(const HotkeyConfig& hotkey, std::shared_ptr<KeyEventMonitor> monitor, bool locked = false) {
        manager = HotkeyManager::create(hotkey.keyCode, hotkey.modifierFlags(), std::move(monitor),
                                        [locked] { return locked; });
        manager->start([this] { seen += "d"; }, [this] { seen += "u"; });
    }
    ~Pipeline() { manager->stop(); }
};

HotkeyConfig hotkey(const char* text) { return *KeyCodes::parse(text); }

TEST(PushToTalkRoute, CallsReachThePipelineAsTheHotkeysOwnPressesWouldForEveryKind) {
    struct Case {
        const char* hotkey;
        const char* calls;  // p press, r release, t toggle
        bool toggleMode;
        const char* seen;
    };
    const Case cases[] = {
        {"f5", "pr", false, "du"},
        {"ctrl+space", "pr", false, "du"},
        {"fn", "pr", false, "du"},
        {"rightalt", "prpr", false, "dudu"},
        // A release without a press, and a second press while held, do nothing; a modifier-only
        // hotkey would otherwise see its presses and releases swapped from then on.
        {"rightalt", "rpprr", false, "du"},
        {"f5", "rpprr", false, "du"},
        // Toggle starts a take and the next one ends it: in hold mode by holding the key between
        // the calls, in toggle mode by one full press each.
        {"fn", "t", false, "d"},
        {"fn", "tt", false, "du"},
        {"ctrl+space", "ttt", false, "dud"},
        {"fn", "tt", true, "dudu"},
        {"ctrl+space", "t", true, "du"},
        // A toggle while the key is held by a press lets it go.
        {"f5", "pt", false, "du"},
        {"f5", "pt", true, "du"},
    };
    for (const Case& c : cases) {
        const HotkeyConfig configured = hotkey(c.hotkey);
        auto ptt = std::make_shared<PushToTalkKeyMonitor>([&] { return configured; });
        ptt->setToggleMode([&] { return c.toggleMode; });
        Pipeline pipeline(configured, ptt);
        for (const char* call = c.calls; *call; ++call) {
            if (*call == 'p') ptt->press();
            if (*call == 'r') ptt->release();
            if (*call == 't') ptt->toggle();
        }
        EXPECT_EQ(pipeline.seen, c.seen) << c.hotkey << " " << c.calls << " toggle mode " << c.toggleMode;
        EXPECT_FALSE(ptt->isHeld() && std::string(c.calls).back() == 'r') << c.hotkey << " " << c.calls;
    }
}

TEST(PushToTalkRoute, HeldKeyIsReleasedAsPressedAfterTheHotkeyChanges) {
    HotkeyConfig configured = hotkey("f5");
    auto ptt = std::make_shared<PushToTalkKeyMonitor>([&] { return configured; });
    Pipeline pipeline(configured, ptt);
    ptt->press();
    configured = hotkey("f6");
    ptt->release();
    EXPECT_EQ(pipeline.seen, "du");
}

TEST(PushToTalkRoute, NothingIsPressedWithoutAHotkeyOrWhileTheSessionIsLocked) {
    auto none = std::make_shared<PushToTalkKeyMonitor>([] { return std::optional<HotkeyConfig>(); });
    Pipeline unset(hotkey("f5"), none);
    none->press();
    none->release();
    EXPECT_EQ(unset.seen, "");
    EXPECT_FALSE(none->isHeld());

    auto ptt = std::make_shared<PushToTalkKeyMonitor>([] { return hotkey("fn"); });
    Pipeline locked(hotkey("fn"), ptt, true);
    ptt->toggle();
    ptt->toggle();
    EXPECT_EQ(locked.seen, "") << "a locked session starts nothing, whichever route pressed";
}

TEST(PushToTalkRoute, RouteSetFeedsEveryRouteAndRemovesFromEach) {
    auto keyboard = std::make_shared<test::FakeKeyEventMonitor>();
    auto ptt = std::make_shared<PushToTalkKeyMonitor>([] { return hotkey("f5"); });
    auto set = std::make_shared<KeyEventMonitorSet>(std::vector<std::shared_ptr<KeyEventMonitor>>{keyboard, ptt});
    Pipeline pipeline(hotkey("f5"), set);
    keyboard->emitGlobal({KeyEvent::Type::keyDown, 96, 0, false});
    keyboard->emitGlobal({KeyEvent::Type::keyUp, 96, 0, false});
    ptt->press();
    ptt->release();
    EXPECT_EQ(pipeline.seen, "dudu");
    EXPECT_TRUE(pipeline.manager->hasKeyGrab()) << "the keyboard route's grab is kept";
    ASSERT_EQ(keyboard->grabbed.size(), 1u);

    pipeline.manager->stop();
    EXPECT_EQ(keyboard->activeGlobal(), 0u);
    EXPECT_EQ(keyboard->removed.size(), 2u) << "the monitor and the grab";
    ptt->press();
    ptt->release();
    EXPECT_EQ(pipeline.seen, "dudu") << "the route's monitor went with the set's";
}

}  // namespace
}  // namespace parlo
