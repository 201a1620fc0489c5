#pragma once

#include <atomic>
#include <bitset>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EvdevKeyDecoder.h"
#include "keys/HotkeyConfig.h"
#include "ports/KeyEventMonitor.h"
#include "ports/MainQueue.h"

namespace parlo {

// The hotkey read from the keyboard devices themselves (/dev/input/event*, readable to members of
// the `input` group), so it works under any compositor, modifier-only hotkeys included. Devices
// come and go while it runs (inotify on the folder); one that vanishes or fails is dropped, and a
// hotkey key it held down counts as released. Only the configured hotkeys' own keys (and the
// modifiers they require) are looked at; every other key is dropped as it is read, never kept,
// reported or logged.
//
// Devices are read on the monitor's own thread; events reach the handlers on the main queue.
class EvdevKeyEventMonitor : public KeyEventMonitor {
public:
    struct Options {
        std::filesystem::path directory = "/dev/input";
        // Whether an opened device is a keyboard; null: asks the device for its keys.
        std::function<bool(int fd)> isKeyboard;
    };

    // Opens every readable keyboard in the folder at once. Throws KeyMonitorError when the folder
    // cannot be watched. The main queue must outlive the monitor.
    EvdevKeyEventMonitor(MainQueue& mainQueue, Options options);
    explicit EvdevKeyEventMonitor(MainQueue& mainQueue) : EvdevKeyEventMonitor(mainQueue, Options{}) {}
    ~EvdevKeyEventMonitor() override;
    EvdevKeyEventMonitor(const EvdevKeyEventMonitor&) = delete;
    EvdevKeyEventMonitor& operator=(const EvdevKeyEventMonitor&) = delete;

    // The first hotkey watched; absent before any. Main thread.
    std::optional<HotkeyConfig> hotkey() const;
    // Keyboards open now. Any thread.
    std::size_t keyboardCount() const { return keyboardCount_.load(); }

    std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) override;
    // The keys looked for are the hotkey monitors' keys and the modifiers they require.
    std::optional<Token> addHotkeyMonitor(std::uint16_t keyCode, std::uint64_t modifierFlags, std::uint64_t eventMask,
                                          GlobalHandler handler) override;
    void removeMonitor(Token token) override;

    // The keyboards in the folder this process can read now, for a look without a monitor.
    static std::size_t readableKeyboards(const std::filesystem::path& directory = "/dev/input");
    // Whether an opened device reports keys of a keyboard.
    static bool reportsKeyboardKeys(int fd);

private:
    static constexpr std::size_t kKeyCount = 0x300;
    // Main thread, but for `wanted`, which the reader reads under the mutex.
    struct Shared {
        std::map<Token, std::pair<std::uint64_t, GlobalHandler>> handlers;
        Token next = 1;
        std::mutex mutex;
        std::bitset<kKeyCount> wanted;
        void deliver(const KeyEvent& event);
    };
    struct Device {
        int fd = -1;
        std::string name;
        EvdevKeyDecoder decoder;
        std::bitset<kKeyCount> down;
    };

    void refreshWanted();
    void run();
    void openDevice(const std::string& name);
    void closeDevice(std::size_t index);
    void readDevice(std::size_t index);
    void readDirectoryChanges();
    void keyChanged(Device& device, EvdevKeyDecoder::KeyChange change);
    void post(const KeyEvent& event);

    MainQueue& mainQueue_;
    Options options_;
    std::map<Token, std::pair<std::uint16_t, std::uint64_t>> hotkeys_;  // key code, required modifiers
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    int inotify_ = -1;
    int wakePipe_[2] = {-1, -1};
    // Reader thread only, once it runs.
    std::vector<Device> devices_;
    std::map<std::uint16_t, int> heldModifiers_;  // evdev code -> devices holding it
    std::atomic<std::size_t> keyboardCount_{0};
    std::atomic<bool> running_{true};
    std::thread reader_;
};

}  // namespace parlo
