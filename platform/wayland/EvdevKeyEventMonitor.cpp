/*
 * Reads keyboard evdev nodes in one folder on a reader thread and turns changes of wanted keys
 * into KeyEvents delivered on the main queue. The constructor opens the keyboards already there,
 * watches the folder with inotify and starts run(), which polls a wake pipe, the inotify
 * descriptor and every open device. Hotkey monitors change on the main thread, and refreshWanted
 * then publishes the evdev codes the reader may pass on, under the shared mutex.
 */
#include "EvdevKeyEventMonitor.h"

#include "EvdevKeyTable.h"
#include "controller/HotkeyManager.h"
#include "ports/KeyMonitorError.h"

#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace parlo {

namespace {

bool isEventNode(const std::string& name) { return name.starts_with("event"); }

}  // namespace

bool EvdevKeyEventMonitor::reportsKeyboardKeys(int fd) {
    // One bit per code below KEY_CNT, rounded up to whole unsigned longs; with 64-bit words,
    // has(65) reads bit 1 of word 1.
    unsigned long bits[(KEY_CNT + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] = {};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) return false;
    const auto has = [&](unsigned code) { return (bits[code / (8 * sizeof(unsigned long))] >> (code % (8 * sizeof(unsigned long)))) & 1; };
    // Mice and power buttons report keys too, but none of a keyboard's ordinary ones.
    return has(KEY_ESC) || has(KEY_SPACE) || has(KEY_A) || has(KEY_FN) || has(KEY_F5);
}

// Runs on the main queue; a handler is called when its mask holds the bit of this event's type.
void EvdevKeyEventMonitor::Shared::deliver(const KeyEvent& event) {
    // A handler may add or remove monitors (a hotkey change): call a copy.
    std::vector<GlobalHandler> called;
    for (const auto& [token, entry] : handlers)
        if (entry.first & KeyEvent::maskOf(event.type)) called.push_back(entry.second);
    for (const auto& handler : called) handler(event);
}

EvdevKeyEventMonitor::EvdevKeyEventMonitor(MainQueue& mainQueue, Options options)
    : mainQueue_(mainQueue), options_(std::move(options)) {
    if (!options_.isKeyboard) options_.isKeyboard = reportsKeyboardKeys;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Attribute changes matter: a new node is often made readable to the group only after it appears.
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, options_.directory.c_str(),
                                            IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        const std::string reason = std::strerror(errno);
        if (inotify_ >= 0) ::close(inotify_);
        throw KeyMonitorError("cannot watch " + options_.directory.string() + ": " + reason);
    }
    // The destructor writes to this pipe to wake the reader's poll; both ends are non-blocking so
    // that write never waits.
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(inotify_);
        throw KeyMonitorError("cannot create the key reader's wake pipe");
    }
    // The error-code form turns a failed listing into no devices instead of a throw; inotify still
    // opens later arrivals.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.directory, error))
        openDevice(entry.path().filename().string());
    // Devices are opened before the thread starts, so after this only the reader touches devices_.
    reader_ = std::thread([this] { run(); });
}

EvdevKeyEventMonitor::~EvdevKeyEventMonitor() {
    // running_ is cleared before the wake byte, so run() finds it false once poll returns; join
    // then guarantees no reader uses the descriptors closed below.
    running_ = false;
    [[maybe_unused]] const auto written = ::write(wakePipe_[1], "x", 1);
    reader_.join();
    for (Device& device : devices_) ::close(device.fd);
    ::close(inotify_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

void EvdevKeyEventMonitor::refreshWanted() {
    // Each hotkey adds its key's evdev code, when the table has one, and every code whose modifier
    // flag it requires: requiring shift marks both shift keys.
    std::bitset<kKeyCount> wanted;
    for (const auto& [token, hotkey] : hotkeys_) {
        const auto& [keyCode, required] = hotkey;
        if (const auto code = EvdevKeyTable::evdevCode(keyCode)) wanted.set(*code);
        for (std::uint16_t code = 0; code < kKeyCount; ++code)
            if (const std::uint64_t flag = EvdevKeyTable::modifierFlag(code); flag && (required & flag)) wanted.set(code);
    }
    std::lock_guard lock(shared_->mutex);
    shared_->wanted = wanted;
}

std::optional<KeyEventMonitor::Token> EvdevKeyEventMonitor::addGlobalMonitor(std::uint64_t eventMask,
                                                                             GlobalHandler handler) {
    const Token token = shared_->next++;
    shared_->handlers.emplace(token, std::pair{eventMask, std::move(handler)});
    return token;
}

std::optional<KeyEventMonitor::Token> EvdevKeyEventMonitor::addHotkeyMonitor(std::uint16_t keyCode,
                                                                             std::uint64_t modifierFlags,
                                                                             std::uint64_t eventMask,
                                                                             GlobalHandler handler) {
    const auto token = addGlobalMonitor(eventMask, std::move(handler));
    hotkeys_.emplace(*token, std::pair{keyCode, modifierFlags});
    refreshWanted();
    return token;
}

std::optional<HotkeyConfig> EvdevKeyEventMonitor::hotkey() const {
    if (hotkeys_.empty()) return std::nullopt;
    // The map is ordered by token, so this is the oldest hotkey still installed.
    const auto& [keyCode, modifierFlags] = hotkeys_.begin()->second;
    return HotkeyConfig::withFlags(keyCode, modifierFlags);
}

void EvdevKeyEventMonitor::removeMonitor(Token token) {
    shared_->handlers.erase(token);
    if (hotkeys_.erase(token) > 0) refreshWanted();
}

std::size_t EvdevKeyEventMonitor::readableKeyboards(const std::filesystem::path& directory) {
    std::size_t keyboards = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (!isEventNode(entry.path().filename().string())) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (reportsKeyboardKeys(fd)) ++keyboards;
        ::close(fd);
    }
    return keyboards;
}

void EvdevKeyEventMonitor::openDevice(const std::string& name) {
    if (!isEventNode(name)) return;
    // A name already open is ignored, since creation and a later attribute change both arrive for
    // one node.
    for (const Device& device : devices_)
        if (device.name == name) return;
    const std::filesystem::path path = options_.directory / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // not readable to us (yet): an attribute change may open it later
    if (!options_.isKeyboard(fd)) {
        ::close(fd);
        return;
    }
    devices_.push_back({fd, name, {}, {}});
    keyboardCount_ = devices_.size();
}

void EvdevKeyEventMonitor::closeDevice(std::size_t index) {
    // The device is moved out before erasing so its down bits survive for the releases below,
    // which also lower heldModifiers_.
    Device device = std::move(devices_[index]);
    ::close(device.fd);
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(index));
    keyboardCount_ = devices_.size();
    // Keys it held are let go, or the hotkey would stay down for good.
    for (std::uint16_t code = 0; code < kKeyCount; ++code)
        if (device.down.test(code)) keyChanged(device, {code, EvdevKeyDecoder::KeyChange::State::up});
}

void EvdevKeyEventMonitor::readDevice(std::size_t index) {
    char buffer[64 * sizeof(input_event)];
    for (;;) {
        const ssize_t count = ::read(devices_[index].fd, buffer, sizeof buffer);
        if (count > 0) {
            for (const auto& change : devices_[index].decoder.feed(buffer, static_cast<std::size_t>(count)))
                keyChanged(devices_[index], change);
            continue;
        }
        // EAGAIN means drained; on EINTR, poll reports the device again if bytes remain. Anything
        // else closes it, after which the index is stale.
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        closeDevice(index);  // end of file, or gone (ENODEV)
        return;
    }
}

void EvdevKeyEventMonitor::readDirectoryChanges() {
    // Each record is the fixed header plus len name bytes; offset steps past both. Records without
    // a name concern the folder itself and are skipped.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(inotify_, buffer, sizeof buffer);
        if (count <= 0) return;
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            const std::string name = event->name;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                // The device is read one last time, then looked up again by name, because
                // readDevice may already have closed it and shifted the indices.
                for (std::size_t i = 0; i < devices_.size(); ++i)
                    if (devices_[i].name == name) {
                        readDevice(i);  // what it said before it went
                        for (std::size_t j = 0; j < devices_.size(); ++j)
                            if (devices_[j].name == name) closeDevice(j);
                        break;
                    }
            } else {
                openDevice(name);
            }
        }
    }
}

void EvdevKeyEventMonitor::keyChanged(Device& device, EvdevKeyDecoder::KeyChange change) {
    using State = EvdevKeyDecoder::KeyChange::State;
    // Codes at or above kKeyCount fit no bitset and are dropped.
    if (change.code >= kKeyCount) return;
    {
        std::lock_guard lock(shared_->mutex);
        // Keys the hotkeys do not use are dropped here, unless one went down while it was wanted.
        if (!shared_->wanted.test(change.code) && !device.down.test(change.code)) return;
    }
    const auto vocabulary = EvdevKeyTable::vocabularyCode(change.code);
    if (!vocabulary) return;
    const bool wasDown = device.down.test(change.code);
    const bool down = change.state != State::up;
    // An up for a key not recorded down, such as one pressed before the device was opened, is
    // dropped.
    if (!down && !wasDown) return;
    device.down.set(change.code, down);

    KeyEvent event;
    event.keyCode = *vocabulary;
    if (EvdevKeyTable::modifierFlag(change.code) != 0 || HotkeyManager::isModifierOnlyKey(*vocabulary)) {
        if (wasDown == down) return;  // a modifier's repeats change nothing
        // Counts per code across devices: left shift held on two keyboards counts 2, and releasing
        // one leaves it held at 1, so its flag stays until the last lets go.
        heldModifiers_[change.code] += down ? 1 : -1;
        if (heldModifiers_[change.code] <= 0) heldModifiers_.erase(change.code);
        event.type = KeyEvent::Type::flagsChanged;
    } else {
        event.type = down ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
        event.isRepeat = down && wasDown;
    }
    // Flags are those of every modifier held on any device after this change, so releasing shift
    // reports flags without shift.
    for (const auto& [code, count] : heldModifiers_) event.modifierFlags |= EvdevKeyTable::modifierFlag(code);
    post(event);
}

void EvdevKeyEventMonitor::post(const KeyEvent& event) {
    // The event is captured by value; the weak pointer lets a queued delivery outlive the monitor
    // without reaching freed handlers.
    mainQueue_.async([weak = std::weak_ptr<Shared>(shared_), event] {
        if (const auto shared = weak.lock()) shared->deliver(event);
    });
}

void EvdevKeyEventMonitor::run() {
    while (running_) {
        // Rebuilt each pass since devices_ changes: 0 is the wake pipe, 1 inotify, and fds[i] from
        // 2 on is devices_[i - 2].
        std::vector<pollfd> fds{{wakePipe_[0], POLLIN, 0}, {inotify_, POLLIN, 0}};
        for (const Device& device : devices_) fds.push_back({device.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (!running_) return;
        // Devices first, from the last, so closing one does not shift the ones still to read.
        for (std::size_t i = fds.size(); i-- > 2;)
            if (fds[i].revents) readDevice(i - 2);
        // Directory changes come after the devices, since opening or closing devices would
        // invalidate the fds indices.
        if (fds[1].revents) readDirectoryChanges();
    }
}

}  // namespace parlo
