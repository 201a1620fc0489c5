/*
 * Drives HotkeyManager through a fake key-event monitor. The 'D' and 'U' its callbacks record show
 * which events count as presses and releases of the hotkey. It also checks which monitors and
 * grabs start() installs and stop() gives back, the lock check, weak ownership, and presses the
 * source has down before their events arrive. Events are delivered synchronously, so each
 * expectation holds right after the emit.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "controller/HotkeyManager.h"
#include "fakes/FakeKeyEventMonitor.h"

namespace parlo::test {
namespace {

using Type = KeyEvent::Type;
// Flag bits held in events and required by hotkeys, for shift, control, option, command and fn.
constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000,
                        kFunction = 0x800000;
// Every bit required: the cases show such a hotkey never fires, even for events that hold every
// bit.
constexpr std::uint64_t kUnknownName = std::numeric_limits<std::uint64_t>::max();

// Builders for the three event kinds, none of them a repeat; held is the set of modifier flags
// down with the event.
KeyEvent flags(std::uint16_t code, std::uint64_t held) { return {Type::flagsChanged, code, held, false}; }
KeyEvent down(std::uint16_t code, std::uint64_t held = 0) { return {Type::keyDown, code, held, false}; }
KeyEvent up(std::uint16_t code, std::uint64_t held = 0) { return {Type::keyUp, code, held, false}; }

// Bundles a fake monitor with a manager started on it. The callbacks capture this, so a Started
// must stay where it was built.
struct Started {
    std::shared_ptr<FakeKeyEventMonitor> monitor = std::make_shared<FakeKeyEventMonitor>();
    std::shared_ptr<HotkeyManager> manager;
    std::string reported;  // 'D' per key down, 'U' per key up

    Started(std::uint16_t keyCode, std::uint64_t modifiers) {
        manager = HotkeyManager::create(keyCode, modifiers, monitor);
        manager->start([this] { reported += 'D'; }, [this] { reported += 'U'; });
    }
};

// One matching scenario: the hotkey as key code plus required modifiers, the events emitted in
// order, and the reports they must produce.
struct MatchCase {
    const char* name;
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    std::vector<KeyEvent> events;
    const char* expected;
};
// Failure messages name the case by its name field instead of dumping its bytes.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class HotkeyMatching : public testing::TestWithParam<MatchCase> {};

// Each case builds its own manager and monitor, so no pressed state carries from one case to the
// next.
TEST_P(HotkeyMatching, ReportsExactlyTheExpectedPressesAndReleases) {
    const auto& c = GetParam();
    Started global(c.keyCode, c.modifiers);
    for (const auto& event : c.events) global.monitor->emitGlobal(event);
    EXPECT_EQ(global.reported, c.expected);
}

// Cases to note: with ControlReleasedBeforeSpaceLosesTheKeyUp, the down with control gives D, but
// the up arrives with nothing held and no U follows, so required modifiers are checked on releases
// of ordinary keys. With ModifierBitsOutsideTheModifierByteAreIgnored, the bits 0x100 and
// 0x1000000 neither block nor count as modifiers. Auto-repeated downs each give another D. The
// last lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyMatching,
    testing::Values(
        MatchCase{"FnPressAndReleaseOtherKeysIgnored", 63, 0,
                  {down(0), up(0), flags(58, kOption), flags(58, 0), flags(63, kFunction), down(49, kFunction),
                   up(49, kFunction), flags(63, 0)},
                  "DU"},
        MatchCase{"RightOptionIgnoresLeftOption", 61, 0,
                  {flags(58, kOption), flags(58, 0), flags(61, kOption), flags(61, 0)}, "DU"},
        // The key's own flag is not read: each flags change of the key toggles, also a stray one.
        MatchCase{"ModifierOnlyAlternatesWithoutReadingItsFlag", 62, 0,
                  {flags(62, 0), flags(62, kControl), flags(62, 0)}, "DUD"},
        MatchCase{"ControlSpaceWithShiftAlsoHeld", 49, kControl,
                  {down(49, kControl | kShift), up(49, kControl | kShift)}, "DU"},
        MatchCase{"SpaceWithoutControlReportsNothing", 49, kControl,
                  {down(49, kShift), up(49, kShift), down(49), up(49)}, ""},
        MatchCase{"ControlReleasedBeforeSpaceLosesTheKeyUp", 49, kControl,
                  {down(49, kControl), flags(59, 0), up(49, 0)}, "D"},
        MatchCase{"AutoRepeatedKeyDownsAreEachReported", 49, kControl,
                  {down(49, kControl), {Type::keyDown, 49, kControl, true}, up(49, kControl)}, "DDU"},
        MatchCase{"UnknownModifierNameOrdinaryKeyNeverFires", 49, kUnknownName,
                  {down(49, ~0ull), up(49, ~0ull), down(49), up(49)}, ""},
        MatchCase{"UnknownModifierNameModifierKeyNeverFires", 63, kUnknownName,
                  {flags(63, ~0ull), flags(63, 0), flags(63, ~0ull)}, ""},
        // Required modifiers are tested on the press only; a failed press leaves the key released.
        MatchCase{"ModifierOnlyChecksRequiredModifiersOnPressOnly", 55, kShift,
                  {flags(55, kCommand), flags(55, 0), flags(56, kShift), flags(55, kShift | kCommand), flags(56, kCommand),
                   flags(55, 0)},
                  "DU"},
        MatchCase{"ModifierBitsOutsideTheModifierByteAreIgnored", 49, kCommand,
                  {down(49, kCommand | 0x100 | 0x1000000), up(49, kCommand | 0x100)}, "DU"},
        // Caps Lock is not a modifier-only key: its flag changes are not hotkey presses.
        MatchCase{"CapsLockIsAnOrdinaryKey", 57, 0, {flags(57, 0x10000), flags(57, 0), down(57), up(57)}, "DU"}),
    [](const testing::TestParamInfo<MatchCase>& param) { return std::string(param.param.name); });

TEST(HotkeyManager, StartInstallsOneMonitorForKeyEventsAndStopRemovesIt) {
    Started started(63, 0);
    auto& monitor = *started.monitor;
    // Start asks for exactly one global monitor with the mask 0x1C00, and it gets token 1.
    EXPECT_EQ(monitor.installedMasks, (std::vector<std::uint64_t>{0x1C00}));
    EXPECT_TRUE(started.manager->hasGlobalMonitor());

    started.manager->stop();
    // stop() gives back token 1, the monitor, and leaves no handler installed.
    EXPECT_EQ(monitor.removed, (std::vector<KeyEventMonitor::Token>{1}));
    EXPECT_EQ(monitor.activeGlobal(), 0u);
    EXPECT_FALSE(started.manager->hasGlobalMonitor());

    started.manager->stop();  // tokens are gone: nothing removed twice
    EXPECT_EQ(monitor.removed.size(), 1u);
}

TEST(HotkeyManager, OrdinaryKeysAreGrabbedAfterTheMonitorsAndGivenBackOnStop) {
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t modifiers;
        bool grabbed;
    };
    // Only ordinary keys that can fire are grabbed, with the modifiers exactly as configured.
    // Modifier-only keys, caps lock and a hotkey that can never fire are only watched.
    const Case cases[] = {{"f5", 96, 0, true},
                          {"ctrl+space", 49, kControl, true},
                          {"fn on its own is only observed", 63, 0, false},
                          {"right option with shift is only observed", 61, kShift, false},
                          {"caps lock keeps its light", 57, 0, false},
                          {"an unknown modifier name never fires, so takes nothing", 49, kUnknownName, false}};
    for (const Case& c : cases) {
        Started started(c.keyCode, c.modifiers);
        auto& monitor = *started.monitor;
        using Grabs = std::vector<std::pair<std::uint16_t, std::uint64_t>>;
        const Grabs expected = c.grabbed ? Grabs{{c.keyCode, c.modifiers}} : Grabs{};
        EXPECT_EQ(monitor.grabbed, expected) << c.name;
        EXPECT_EQ(started.manager->hasKeyGrab(), c.grabbed) << c.name;
        started.manager->stop();
        // The monitor took token 1 and the grab token 2, so stop() removes both, the monitor
        // first.
        const std::vector<KeyEventMonitor::Token> removed =
            c.grabbed ? std::vector<KeyEventMonitor::Token>{1, 2} : std::vector<KeyEventMonitor::Token>{1};
        EXPECT_EQ(monitor.removed, removed) << c.name;
        EXPECT_FALSE(started.manager->hasKeyGrab());
    }
}

// A refused grab draws one warning naming the hotkey as ctrl+space, and the monitor still reports
// the press and release.
TEST(HotkeyManager, RefusedGrabSaysSoOnceAndTheKeyIsStillObserved) {
    auto monitor = std::make_shared<FakeKeyEventMonitor>();
    monitor->refuseGrab = true;
    std::string reported;
    auto manager = HotkeyManager::create(49, kControl, monitor);
    // Stderr is captured only around start(), so the warning is checked to be written there and
    // only once.
    testing::internal::CaptureStderr();
    manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: another application holds ctrl+space; Parlo still sees it, but so does the application in "
              "front\n");
    EXPECT_FALSE(manager->hasKeyGrab());
    monitor->emitGlobal(down(49, kControl));
    monitor->emitGlobal(up(49, kControl));
    EXPECT_EQ(reported, "DU");
    manager->stop();
    EXPECT_EQ(monitor->removed.size(), 1u) << "the monitor; the refused grab left nothing to give back";
}

// A locked session (a screen locker in front) must not start a dictation: the press, its repeats
// and its release are all ignored, and the lock is asked once per press, not per repeat.
TEST(HotkeyManager, PressesWhileTheSessionIsLockedStartNothing) {
    // Each event is paired with the lock state the lock check will report when the event arrives.
    // questions counts how often the manager asks.
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t modifiers;
        std::vector<std::pair<bool, KeyEvent>> events;  // (locked when it arrives, event)
        const char* expected;
        int questions;
    };
    const KeyEvent repeat{Type::keyDown, 49, kControl, true};
    // In the third case both presses ask, the first while locked and the second while unlocked, so
    // two questions give a single DU. In the second case the lock arriving mid-press changes
    // nothing: the repeat and the release still report.
    const Case cases[] = {
        {"locked press with repeats", 49, kControl,
         {{true, down(49, kControl)}, {false, repeat}, {false, repeat}, {false, up(49, kControl)}}, "", 1},
        {"unlocked press stays a press when the lock comes", 49, kControl,
         {{false, down(49, kControl)}, {true, repeat}, {true, up(49, kControl)}}, "DDU", 1},
        {"the next press after unlocking counts", 49, kControl,
         {{true, down(49, kControl)}, {true, up(49, kControl)}, {false, down(49, kControl)}, {false, up(49, kControl)}},
         "DU", 2},
        {"modifier-only: the release of a locked press is no press", 63, 0,
         {{true, flags(63, kFunction)}, {false, flags(63, 0)}, {false, flags(63, kFunction)}, {false, flags(63, 0)}},
         "DU", 2},
        {"other keys never ask", 49, kControl, {{true, down(0)}, {true, flags(59, kControl)}, {true, up(0)}}, "", 0},
    };
    for (const Case& c : cases) {
        auto monitor = std::make_shared<FakeKeyEventMonitor>();
        bool locked = false;
        int questions = 0;
        std::string reported;
        // The fourth argument is the lock check. It reads locked as the loop set it for the
        // current event.
        auto manager = HotkeyManager::create(c.keyCode, c.modifiers, monitor, [&] {
            ++questions;
            return locked;
        });
        manager->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
        for (const auto& [lockedNow, event] : c.events) {
            locked = lockedNow;
            monitor->emitGlobal(event);
        }
        EXPECT_EQ(reported, c.expected) << c.name;
        EXPECT_EQ(questions, c.questions) << c.name;
        manager->stop();
    }
}

TEST(HotkeyManager, StopWithoutStartOrWithRefusedMonitorsRemovesNothing) {
    auto monitor = std::make_shared<FakeKeyEventMonitor>();
    // never is stopped without having started, and refused starts while every install is refused,
    // so neither holds a token to give back.
    auto never = HotkeyManager::create(63, 0, monitor);
    never->stop();

    monitor->refuseInstall = true;
    auto refused = HotkeyManager::create(63, 0, monitor);
    refused->start([] {}, [] {});
    EXPECT_FALSE(refused->hasGlobalMonitor());
    refused->stop();
    EXPECT_TRUE(monitor->removed.empty());
}

TEST(HotkeyManager, MonitorsHoldTheManagerWeakly) {
    Started started(63, 0);
    std::weak_ptr<HotkeyManager> weak = started.manager;
    started.manager.reset();  // dropped without stop(): the monitors stay but must not touch it
    EXPECT_TRUE(weak.expired());
    // The monitor stays installed and still delivers, yet nothing is reported, so the handler
    // reaches the manager only through a weak reference.
    started.monitor->emitGlobal(flags(63, kFunction));
    started.monitor->emitGlobal(flags(63, 0));
    EXPECT_EQ(started.reported, "");
}

TEST(HotkeyManager, ReplacementManagerStartsReleasedWhileTheKeyIsHeld) {
    // The first manager sees fn go down and is stopped before the release. The second starts
    // released, so it takes that release's flags change as a new press: one D for each manager,
    // and no U.
    Started first(63, 0);
    first.monitor->emitGlobal(flags(63, kFunction));
    EXPECT_TRUE(first.manager->isModifierPressed());
    first.manager->stop();

    std::string reported;
    auto second = HotkeyManager::create(63, 0, first.monitor);
    second->start([&] { reported += 'D'; }, [&] { reported += 'U'; });
    EXPECT_FALSE(second->isModifierPressed());
    first.monitor->emitGlobal(flags(63, 0));  // the release of the old press counts as a press
    EXPECT_EQ(reported, "D");
    EXPECT_EQ(first.reported, "D");
}

// The application hands its monitor in; without one nothing is watched, and the tokens say so.
// A press the source already has counts as down before its event arrives: a release waiter
// waits for that press's release, not for the next event of any key. Each press counts once.
TEST(HotkeyManager, APressNotYetReportedCountsAsDown) {
    for (const std::uint16_t key : {std::uint16_t{96}, std::uint16_t{61}}) {  // F5; right option, a modifier-only key
        SCOPED_TRACE(key);
        Started hotkey(key, 0);
        // The press and release events depend on the key's kind: flags changes for a modifier-only
        // key, downs and ups otherwise.
        const bool modifierOnly = HotkeyManager::isModifierOnlyKey(key);
        const KeyEvent press = modifierOnly ? flags(key, kOption) : down(key);
        const KeyEvent release = modifierOnly ? flags(key, 0) : up(key);
        // The source reports the key down before any event for it: isKeyHeld stays false, while
        // isKeyDown already answers true.
        hotkey.monitor->keysDownNow = {key};
        EXPECT_FALSE(hotkey.manager->isKeyHeld());
        EXPECT_TRUE(hotkey.manager->isKeyDown());
        int released = 0;
        hotkey.manager->whenReleased([&] { ++released; });
        // A press of another key, code 7, does not end the wait.
        hotkey.monitor->emitGlobal(down(7));
        // The late press event of the press already counted as down neither ends the wait nor
        // counts twice, so pressCount is 1.
        hotkey.monitor->emitGlobal(press);
        EXPECT_EQ(released, 0);
        EXPECT_EQ(hotkey.manager->pressCount(), 1u);
        hotkey.monitor->keysDownNow.clear();
        // Only the key's own release, once the source no longer holds the key, runs the waiter,
        // and it runs once.
        hotkey.monitor->emitGlobal(release);
        EXPECT_EQ(released, 1);
        EXPECT_FALSE(hotkey.manager->isKeyDown());
        hotkey.monitor->emitGlobal(press);
        hotkey.monitor->emitGlobal(release);
        // A fresh press and release after that counts as the second press.
        EXPECT_EQ(hotkey.manager->pressCount(), 2u);
        hotkey.manager->stop();
        hotkey.monitor->keysDownNow = {key};
        // After stop() the source's report is ignored, so isKeyDown answers false.
        EXPECT_FALSE(hotkey.manager->isKeyDown()) << "a stopped manager holds nothing back";
    }
}

TEST(HotkeyManager, WithoutAMonitorNothingIsInstalled) {
    // Both the default monitor argument and an explicitly empty pointer leave start() nothing to
    // install and stop() nothing to give back.
    for (const auto& manager : {HotkeyManager::create(61, 0), HotkeyManager::create(61, 0, std::shared_ptr<KeyEventMonitor>())}) {
        manager->start([] {}, [] {});
        EXPECT_FALSE(manager->hasGlobalMonitor());
        EXPECT_FALSE(manager->hasKeyGrab());
        manager->stop();
    }
}

}  // namespace
}  // namespace parlo::test
