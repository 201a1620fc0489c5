// The evdev hotkey route from recorded input_event records: devices are FIFOs in a folder of the
// test's own (no /dev/uinput on test machines), written as a keyboard device would be read.
#include "wayland/EvdevKeyDecoder.h"
#include "wayland/EvdevKeyEventMonitor.h"
#include "wayland/EvdevKeyTable.h"

#include "keys/KeyCodes.h"
#include "fakes/FakeKeyEventMonitor.h"
#include "fakes/ManualMainQueue.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace parlo {
namespace {

using Type = KeyEvent::Type;
using State = EvdevKeyDecoder::KeyChange::State;
// The modifierFlags values the monitor is expected to report for control, option and function in
// the cases below.
constexpr std::uint64_t kControl = 0x40000, kOption = 0x80000, kFunction = 0x800000;

// What a keyboard reports for one key change: the scan code, the key, the end of the report.
std::string record(std::uint16_t code, int value) {
    // The three events share a fixed time of one second; in the EV_KEY event the value is 1 for
    // down, 2 for repeat and 0 for up, as evdev reports them.
    const input_event events[] = {{{1, 0}, EV_MSC, MSC_SCAN, 0x70000 + code},
                                  {{1, 0}, EV_KEY, code, value},
                                  {{1, 0}, EV_SYN, SYN_REPORT, 0}};
    // The raw struct bytes, just as a read from a device node returns them.
    return std::string(reinterpret_cast<const char*>(events), sizeof events);
}

TEST(EvdevKeyDecoder, KeyChangesComeOutWholeHoweverTheBytesAreSplit) {
    // Twelve input_events that must give four key changes: the scan and report events give none.
    const std::string bytes = record(KEY_F5, 1) + record(KEY_F5, 2) + record(KEY_A, 1) + record(KEY_F5, 0);
    const std::vector<EvdevKeyDecoder::KeyChange> expected{
        {KEY_F5, State::down}, {KEY_F5, State::repeat}, {KEY_A, State::down}, {KEY_F5, State::up}};
    // The whole stream, single bytes, 7 bytes, one byte short of an event and one event plus 5, so
    // records straddle every boundary and the decoder must carry partial bytes from one feed call
    // to the next.
    for (std::size_t chunk : {bytes.size(), std::size_t{1}, std::size_t{7}, sizeof(input_event) - 1,
                              sizeof(input_event) + 5}) {
        EvdevKeyDecoder decoder;
        std::vector<EvdevKeyDecoder::KeyChange> changes;
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            for (const auto& change : decoder.feed(bytes.data() + at, std::min(chunk, bytes.size() - at)))
                changes.push_back(change);
        EXPECT_EQ(changes, expected) << "chunks of " << chunk;
    }
}

TEST(EvdevKeyTable, EveryVocabularyKeyHasOneEvdevKeyAndBack) {
    // Each named vocabulary key must map to an evdev code and back to the same vocabulary code.
    for (const auto& [name, code] : KeyCodes::nameToCode()) {
        const auto evdev = EvdevKeyTable::evdevCode(code);
        ASSERT_TRUE(evdev.has_value()) << name;
        EXPECT_EQ(EvdevKeyTable::vocabularyCode(*evdev), code) << name;
    }
}

// A keyboard device appearing in the watched folder: a FIFO whose writer is the test.
class RecordedKeyboard {
public:
    RecordedKeyboard(const std::filesystem::path& path) : path_(path) {
        ::mkfifo(path.c_str(), 0600);
        // Opening a FIFO for writing blocks until a reader opens it, so the constructor returns
        // only after the monitor has picked up the node.
        fd_ = ::open(path.c_str(), O_WRONLY);  // returns once the monitor has opened it
    }
    ~RecordedKeyboard() { unplug(); }
    bool opened() const { return fd_ >= 0; }
    void send(std::uint16_t code, int value) {
        const std::string bytes = record(code, value);
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Ends the writer, so the monitor reads end of file while the node itself stays in the folder.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The node is removed before the writer closes, the order an unplugged device shows.
    void unplug() {
        std::filesystem::remove(path_);
        close();
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

class EvdevKeyEventMonitorTest : public testing::Test {
protected:
    void start(const char* hotkey) {
        monitor = std::make_unique<EvdevKeyEventMonitor>(
            queue, EvdevKeyEventMonitor::Options{home.path(), [](int) { return true; }});
        token = watch(hotkey);
        // Lets the monitor finish setting up before any keyboard node appears.
        queue.runUntilIdle();
    }
    std::optional<KeyEventMonitor::Token> watch(const char* hotkey) {
        // Dereferenced unchecked: every hotkey string these tests pass must parse.
        const HotkeyConfig configured = *KeyCodes::parse(hotkey);
        return monitor->addHotkeyMonitor(configured.keyCode, configured.modifierFlags(), 0x1C00,
                                         [this](const KeyEvent& event) { seen.push_back(event); });
    }
    bool waitFor(std::size_t count) {
        // Returns the queue's answer, so callers can assert that the events arrived.
        return queue.runUntil([&] { return seen.size() >= count; });
    }

    test::TempHome home;
    test::ManualMainQueue queue;
    std::unique_ptr<EvdevKeyEventMonitor> monitor;
    std::optional<KeyEventMonitor::Token> token;
    std::vector<KeyEvent> seen;
};

TEST_F(EvdevKeyEventMonitorTest, OnlyTheHotkeysOwnKeysAreReportedForEveryKind) {
    struct Step {
        std::uint16_t code;
        int value;
    };
    struct Case {
        const char* hotkey;
        std::vector<Step> steps;
        std::vector<KeyEvent> expected;
    };
    // f5 ignores A and reports a repeat as a keyDown with the last field true; ctrl+space ignores
    // shift and reports control as flagsChanged; rightalt ignores left alt and its own repeats; fn
    // ignores F5 while it is held.
    const Case cases[] = {
        {"f5",
         {{KEY_F5, 1}, {KEY_A, 1}, {KEY_F5, 2}, {KEY_A, 0}, {KEY_F5, 0}},
         {{Type::keyDown, 96, 0, false}, {Type::keyDown, 96, 0, true}, {Type::keyUp, 96, 0, false}}},
        {"ctrl+space",
         {{KEY_LEFTSHIFT, 1}, {KEY_LEFTCTRL, 1}, {KEY_LEFTCTRL, 2}, {KEY_SPACE, 1}, {KEY_SPACE, 0}, {KEY_LEFTCTRL, 0},
          {KEY_LEFTSHIFT, 0}},
         {{Type::flagsChanged, 59, kControl, false}, {Type::keyDown, 49, kControl, false},
          {Type::keyUp, 49, kControl, false}, {Type::flagsChanged, 59, 0, false}}},
        {"rightalt",
         {{KEY_RIGHTALT, 1}, {KEY_RIGHTALT, 2}, {KEY_RIGHTALT, 2}, {KEY_LEFTALT, 1}, {KEY_LEFTALT, 0}, {KEY_RIGHTALT, 0}},
         {{Type::flagsChanged, 61, kOption, false}, {Type::flagsChanged, 61, 0, false}}},
        {"fn", {{KEY_FN, 1}, {KEY_F5, 1}, {KEY_F5, 0}, {KEY_FN, 0}},
         {{Type::flagsChanged, 63, kFunction, false}, {Type::flagsChanged, 63, 0, false}}},
    };
    for (const Case& c : cases) {
        seen.clear();
        // Each case gets a fresh monitor, reset at the end of the loop, so no key state carries
        // over.
        start(c.hotkey);
        // The same node name serves every case, since unplug removes it each time.
        RecordedKeyboard keyboard(home.path() / "event3");
        ASSERT_TRUE(keyboard.opened());
        for (const Step& step : c.steps) keyboard.send(step.code, step.value);
        // The end of the device closes what it held: nothing more may follow.
        keyboard.unplug();
        EXPECT_TRUE(queue.runUntil([&] { return monitor->keyboardCount() == 0; })) << c.hotkey;
        waitFor(c.expected.size());
        // Flushes anything still queued, so an extra event would show up in the comparison.
        queue.runUntilIdle();
        EXPECT_EQ(seen, c.expected) << c.hotkey;
        monitor.reset();
    }
}

TEST_F(EvdevKeyEventMonitorTest, AKeyboardThatGoesAwayMidPressReleasesTheHotkey) {
    // Both ways a device can end must release the held key.
    for (const bool removed : {false, true}) {
        seen.clear();
        start("f5");
        RecordedKeyboard keyboard(home.path() / "event7");
        keyboard.send(KEY_F5, 1);
        ASSERT_TRUE(waitFor(1));
        // The node removed (unplugged), or the device ending without its node going (a failed read).
        if (removed)
            keyboard.unplug();
        else
            keyboard.close();
        ASSERT_TRUE(waitFor(2)) << "removed " << removed;
        // The key-up is made by the monitor: the keyboard never sent a release.
        EXPECT_EQ(seen[1], (KeyEvent{Type::keyUp, 96, 0, false})) << "removed " << removed;
        EXPECT_EQ(monitor->keyboardCount(), 0u);
        // Still needed after close to remove the FIFO node; closing again does nothing, since the
        // descriptor is already -1.
        keyboard.unplug();
        monitor.reset();
    }
}

TEST_F(EvdevKeyEventMonitorTest, AChangedHotkeyStopsTheOldKeyAndAnotherKeyboardServesTheNew) {
    start("f5");
    RecordedKeyboard first(home.path() / "event1");
    first.send(KEY_F5, 1);
    ASSERT_TRUE(waitFor(1));
    // Removing the old monitor and adding a new one is how the hotkey is changed.
    monitor->removeMonitor(*token);  // the managers are installed anew
    token = watch("f6");
    queue.runUntilIdle();
    first.send(KEY_F5, 0);  // the press already reported still gets its release
    ASSERT_TRUE(waitFor(2));
    RecordedKeyboard second(home.path() / "event2");
    // Two keyboards, because the first stays open.
    EXPECT_TRUE(queue.runUntil([&] { return monitor->keyboardCount() == 2; }));
    second.send(KEY_F5, 1);
    second.send(KEY_F6, 1);
    // F5 on the second keyboard is no longer the hotkey; only F6 gives the third event.
    ASSERT_TRUE(waitFor(3));
    queue.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<KeyEvent>{{Type::keyDown, 96, 0, false}, {Type::keyUp, 96, 0, false},
                                           {Type::keyDown, 97, 0, false}}));
}

}  // namespace
}  // namespace parlo
