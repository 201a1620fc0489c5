// The GlobalShortcuts route against a stand-in portal on a bus of the test's own, for what the
// desktops at hand cannot show: the version-2 calls, refusals, a changed or missing trigger, held
// keys repeated by the desktop and a portal that goes away mid-press.
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "wayland/portal/PortalShortcutTrigger.h"

#include "StandInShortcutsPortal.h"

#include "keys/KeyCodes.h"
#include "support/DesktopPump.h"
#include "support/PrivateBus.h"
#include "support/QtTestMain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <vector>

namespace parlo {
namespace {

using test::pumpUntil;
using State = GlobalShortcutsKeyMonitor::State;

// Modifiers are written in capitals and keys by their names in the syntax, as in the cases; a lone
// modifier or any hotkey with fn has no trigger.
TEST(PortalShortcutTrigger, WritesHotkeysInTheDesktopShortcutSyntaxAndRefusesWhatItCannotSay) {
    struct Case {
        const char* hotkey;
        std::optional<std::string> trigger;
    };
    const Case cases[] = {
        {"ctrl+alt+p", "CTRL+ALT+p"},
        {"f9", "F9"},
        {"super+space", "LOGO+space"},
        {"shift+return", "SHIFT+Return"},
        {"ctrl+shift+delete", "CTRL+SHIFT+BackSpace"},
        {"ctrl+[", "CTRL+bracketleft"},
        {"alt+`", "ALT+grave"},
        {"ctrl+1", "CTRL+1"},
        {"print", "Print"},
        {"f15", "F15"},
        {"rightalt", std::nullopt},  // a modifier on its own
        {"fn", std::nullopt},
        {"fn+f5", std::nullopt},  // fn has no word in the syntax
    };
    for (const Case& c : cases) {
        const auto hotkey = KeyCodes::parse(c.hotkey);
        // Asserts the parse first, so a parse failure is not taken for a wrong trigger.
        ASSERT_TRUE(hotkey) << c.hotkey;
        EXPECT_EQ(PortalShortcutTrigger::preferred(*hotkey), c.trigger) << c.hotkey;
    }
}

class GlobalShortcutsRoute : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        // A new name for each connection: QDBusConnection::connectToBus returns an existing
        // connection when the name is already in use.
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus.address()), QString::fromStdString("route-test-" + std::to_string(++count))));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override {
        // The monitor was built on *connection, so it goes first; the name is kept because
        // disconnectFromBus needs it after the object is gone.
        monitor.reset();
        const QString name = connection->name();
        connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    // A monitor for the hotkey, recording every key event it reports.
    void makeMonitor(const char* hotkey) {
        monitor = std::make_unique<GlobalShortcutsKeyMonitor>(*connection);
        const HotkeyConfig configured = *KeyCodes::parse(hotkey);
        monitor->addHotkeyMonitor(configured.keyCode, configured.modifierFlags(),
                                  KeyEvent::keyDownMask | KeyEvent::keyUpMask | KeyEvent::flagsChangedMask,
                                  [this](const KeyEvent& event) { events.push_back(event); });
        // Called only after the hotkey is added.
        monitor->start();
    }
    testing::AssertionResult settlesIn(State state) {
        // Waits up to 20 seconds; on failure it prints the state, trigger and reason the monitor
        // has then.
        if (pumpUntil([&] { return monitor->status().state == state; }, 20000)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "state " << static_cast<int>(monitor->status().state) << " trigger "
                                           << monitor->status().trigger << " reason " << monitor->status().reason;
    }

    // Shared across tests, so each fixture's connection name differs.
    static inline int count = 0;
    test::PrivateBus bus{test::PrivateBus::Activation::none};
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<GlobalShortcutsKeyMonitor> monitor;
    std::vector<KeyEvent> events;
};

TEST_F(GlobalShortcutsRoute, VersionOneRegistersThroughTheSessionAloneAndReportsOnePressPerHold) {
    test::StandInShortcutsPortal portal(bus.address(), 1);
    ASSERT_TRUE(portal.ready());
    makeMonitor("ctrl+alt+p");
    ASSERT_TRUE(settlesIn(State::bound));
    EXPECT_TRUE(portal.saw("shortcut push-to-talk preferred_trigger=CTRL+ALT+p"));
    EXPECT_EQ(monitor->status().trigger, "CTRL+ALT+p");
    EXPECT_FALSE(portal.saw("BindShortcuts")) << "version 1 opens the desktop's settings on BindShortcuts";
    EXPECT_FALSE(monitor->configure()) << "version 1 has no ConfigureShortcuts";

    // The desktop repeats Activated while the key is held: one key down, then one key up.
    for (int i = 0; i < 3; ++i) portal.send("activated");
    portal.send("deactivated");
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
    // Gives late events time to arrive, so the count of exactly two below also rules out extras.
    test::pumpFor(200);
    // The key-down must carry the hotkey's own key and modifiers, even though the portal only said
    // activated.
    const auto hotkey = *KeyCodes::parse("ctrl+alt+p");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, KeyEvent::Type::keyDown);
    EXPECT_EQ(events[0].keyCode, hotkey.keyCode);
    EXPECT_EQ(events[0].modifierFlags, hotkey.modifierFlags());
    EXPECT_EQ(events[1].type, KeyEvent::Type::keyUp);

    // The user takes the key away in the desktop's settings, then gives it another.
    portal.send("assign -");
    portal.send("changed");
    ASSERT_TRUE(settlesIn(State::noTrigger));
    portal.send("assign F8");
    portal.send("changed");
    ASSERT_TRUE(settlesIn(State::bound));
    EXPECT_EQ(monitor->status().trigger, "F8");
}

TEST_F(GlobalShortcutsRoute, VersionTwoBindsAndOpensTheDesktopsShortcutSettings) {
    test::StandInShortcutsPortal portal(bus.address(), 2);
    ASSERT_TRUE(portal.ready());
    makeMonitor("f9");
    ASSERT_TRUE(settlesIn(State::bound));
    EXPECT_TRUE(portal.saw("BindShortcuts"));
    EXPECT_EQ(monitor->status().trigger, "F9");
    ASSERT_TRUE(monitor->configure());
    EXPECT_TRUE(portal.waitFor("ConfigureShortcuts True"));
}

TEST_F(GlobalShortcutsRoute, AModifierOnlyHotkeyIsRegisteredWithoutATriggerForTheUserToAssign) {
    test::StandInShortcutsPortal portal(bus.address(), 1);
    ASSERT_TRUE(portal.ready());
    makeMonitor("rightalt");
    ASSERT_TRUE(settlesIn(State::noTrigger));
    // The registration line ends at the equals sign, so the preferred trigger is empty; the next
    // check rules out one that starts with R.
    EXPECT_TRUE(portal.saw("shortcut push-to-talk preferred_trigger="));
    EXPECT_FALSE(portal.saw("shortcut push-to-talk preferred_trigger=R"));
}

TEST_F(GlobalShortcutsRoute, AnyRefusalOrNoPortalLeavesTheRouteUnavailable) {
    struct Case {
        int version;
        const char* method;
        int response;
    };
    for (const Case c : {Case{1, "CreateSession", 1}, Case{1, "CreateSession", 2}, Case{2, "BindShortcuts", 2}}) {
        test::StandInShortcutsPortal portal(bus.address(), c.version);
        ASSERT_TRUE(portal.ready());
        portal.send(QString("respond %1 %2").arg(c.method).arg(c.response));
        makeMonitor("f9");
        EXPECT_TRUE(settlesIn(State::unavailable)) << c.method << " " << c.response;
        EXPECT_NE(monitor->status().reason.find("response " + std::to_string(c.response)), std::string::npos)
            << monitor->status().reason;
        // The monitor is reset while the portal still exists; the portal then goes at the end of
        // the iteration.
        monitor.reset();
    }
    makeMonitor("f9");
    EXPECT_TRUE(settlesIn(State::unavailable));
    EXPECT_EQ(monitor->status().reason, "no desktop portal is running");
}

TEST_F(GlobalShortcutsRoute, APortalThatGoesAwayMidPressEndsThePressAndIsUsedAgainOnceBack) {
    auto portal = std::make_unique<test::StandInShortcutsPortal>(bus.address(), 1);
    ASSERT_TRUE(portal->ready());
    makeMonitor("f9");
    ASSERT_TRUE(settlesIn(State::bound));
    portal->send("activated");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));

    portal.reset();
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; })) << "the held key counts as released";
    EXPECT_EQ(events[1].type, KeyEvent::Type::keyUp);
    EXPECT_TRUE(settlesIn(State::unavailable));

    // The same monitor must find the returning portal and make a new session on its own.
    portal = std::make_unique<test::StandInShortcutsPortal>(bus.address(), 1);
    ASSERT_TRUE(portal->ready());
    ASSERT_TRUE(settlesIn(State::bound)) << "a new session once the portal is back";
    portal->send("activated");
    portal->send("deactivated");
    // Events three and four, from the second activated and deactivated.
    EXPECT_TRUE(pumpUntil([&] { return events.size() == 4; }));

    // The desktop ends the session: a new one is made at once.
    portal->send("close");
    // The new CreateSession call shows the closed session was replaced without any other step.
    EXPECT_TRUE(portal->waitFor("CreateSession"));
    EXPECT_TRUE(settlesIn(State::bound));
}

}  // namespace
}  // namespace parlo
