// `parlo ptt` as the hotkey logic sees it: the route's events go through a real HotkeyManager, so a
// press or release that does not reach the pipeline as the keyboard's would shows here.
#include "wayland/KeyEventMonitorSet.h"
#include "wayland/PushToTalkKeyMonitor.h"

#include "keys/KeyCodes.h"
#include "controller/HotkeyManager.h"
#include "fakes/FakeKeyEventMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        auto ptt = std::make_shared<PushToTalkKeyMonitor>();
        ptt->setToggleMode([&] { return c.toggleMode; });
        Pipeline pipeline(hotkey(c.hotkey), ptt);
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
    auto ptt = std::make_shared<PushToTalkKeyMonitor>();
    std::vector<std::uint16_t> keys;
    ptt->addGlobalMonitor(KeyEvent::keyDownMask | KeyEvent::keyUpMask,
                          [&](const KeyEvent& event) { keys.push_back(event.keyCode); });
    Pipeline f5(hotkey("f5"), ptt);
    ptt->press();
    f5.manager->stop();  // the hotkey changes: the managers are installed anew
    Pipeline f6(hotkey("f6"), ptt);
    ptt->release();
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{hotkey("f5").keyCode, hotkey("f5").keyCode}));
    ptt->press();
    ptt->release();
    EXPECT_EQ(f6.seen, "du") << "the next press is the new hotkey's";
}

TEST(PushToTalkRoute, NothingIsPressedWithoutAHotkeyOrWhileTheSessionIsLocked) {
    // Only a monitor for all keys: no hotkey is watched.
    auto none = std::make_shared<PushToTalkKeyMonitor>();
    std::string unsetSeen;
    none->addGlobalMonitor(KeyEvent::keyDownMask | KeyEvent::keyUpMask | KeyEvent::flagsChangedMask,
                           [&](const KeyEvent&) { unsetSeen += "e"; });
    none->press();
    none->release();
    EXPECT_EQ(unsetSeen, "");
    EXPECT_FALSE(none->isHeld());

    auto ptt = std::make_shared<PushToTalkKeyMonitor>();
    Pipeline locked(hotkey("fn"), ptt, true);
    ptt->toggle();
    ptt->toggle();
    EXPECT_EQ(locked.seen, "") << "a locked session starts nothing, whichever route pressed";
}

TEST(PushToTalkRoute, RouteSetFeedsEveryRouteAndRemovesFromEach) {
    auto keyboard = std::make_shared<test::FakeKeyEventMonitor>();
    auto ptt = std::make_shared<PushToTalkKeyMonitor>();
    auto set = std::make_shared<KeyEventMonitorSet>(std::vector<std::shared_ptr<KeyEventMonitor>>{keyboard, ptt});
    Pipeline pipeline(hotkey("f5"), set);
    keyboard->emitGlobal({KeyEvent::Type::keyDown, 96, 0, false});
    keyboard->emitGlobal({KeyEvent::Type::keyUp, 96, 0, false});
    ptt->press();
    ptt->release();
    EXPECT_EQ(pipeline.seen, "dudu");
    EXPECT_TRUE(pipeline.manager->hasKeyGrab()) << "the keyboard route's grab is kept";
    ASSERT_EQ(keyboard->grabbed.size(), 1u);
    keyboard->keysDownNow = {96};
    EXPECT_TRUE(pipeline.manager->isKeyDown()) << "a press the keyboard route already has, asked through the set";
    keyboard->keysDownNow.clear();
    EXPECT_FALSE(pipeline.manager->isKeyDown());

    pipeline.manager->stop();
    EXPECT_EQ(keyboard->activeGlobal(), 0u);
    EXPECT_EQ(keyboard->removed.size(), 2u) << "the monitor and the grab";
    ptt->press();
    ptt->release();
    EXPECT_EQ(pipeline.seen, "dudu") << "the route's monitor went with the set's";
}

}  // namespace
}  // namespace parlo
