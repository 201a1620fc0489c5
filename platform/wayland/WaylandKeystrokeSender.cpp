/*
 * Sends the paste shortcut as synthetic key presses through a virtual keyboard that create makes
 * once, with a keymap compiled here for evdev, pc105 and the US layout. uploadKeymap compiles that
 * keymap with xkbcommon and notes the Control and Shift modifier bits. It passes the keymap text
 * to the compositor in a memfd, and a roundtrip confirms the compositor took it. sendPasteShortcut
 * presses each modifier in turn, announcing the accumulated modifier mask after each one, then
 * taps the key and releases the modifiers in reverse order. Every Wayland call goes through
 * session_->invoke, so it runs on the session's thread.
 */
#include "WaylandKeystrokeSender.h"

#include "text/PhaseTrace.h"
#include "virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace parlo {

namespace {

constexpr std::uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard's keymap format
// The wl_keyboard key_state values, which zwp_virtual_keyboard_v1_key takes as its state argument.
constexpr std::uint32_t kReleased = 0, kPressed = 1;

// Key timestamps are 32-bit milliseconds, so the steady clock's count is truncated and wraps every
// 2^32 ms, about 49.7 days.
std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::shared_ptr<WaylandKeystrokeSender> WaylandKeystrokeSender::create(std::shared_ptr<WaylandSession> session,
                                                                       FocusShortcut focusShortcut) {
    // Both the virtual keyboard manager and the seat are needed to create the keyboard, so nothing
    // is allocated without them.
    if (!session || !session->virtualKeyboardManager() || !session->seat()) return nullptr;
    std::shared_ptr<WaylandKeystrokeSender> sender(new WaylandKeystrokeSender(std::move(session)));
    sender->focusShortcut_ = std::move(focusShortcut);
    // On failure the sender is dropped here, and its destructor destroys any keyboard that
    // uploadKeymap already created.
    if (!sender->uploadKeymap()) return nullptr;
    return sender;
}

bool WaylandKeystrokeSender::uploadKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return false;
    // The evdev rules make the key codes from linux/input-event-codes.h (KEY_V, KEY_INSERT) mean
    // the US keys, whatever layout the user has.
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (keymap) {
        // A modifier index becomes a one-bit mask; these masks fill the depressed field of the
        // modifiers request.
        controlMask_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        shiftMask_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    if (!text) return false;
    // The size handed to the compositor counts the terminating NUL too, so the mapped text ends in
    // one.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = ::memfd_create("parlo-keymap", MFD_CLOEXEC);
    // A short write counts as a failure, just like a failed memfd_create.
    const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    bool made = false;
    // The keyboard is created and the keymap sent on the session thread; made is true only if the
    // roundtrip comes back, so the compositor has processed both requests.
    session_->invoke([&] {
        auto* manager = reinterpret_cast<zwp_virtual_keyboard_manager_v1*>(session_->virtualKeyboardManager());
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, session_->seat());
        zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
        made = session_->roundtrip();
    });
    ::close(fd);
    return made;
}

// Destroys the keyboard on the session thread and flushes, so the destroy request goes out without
// waiting for the event loop.
WaylandKeystrokeSender::~WaylandKeystrokeSender() {
    session_->invoke([&] {
        if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (session_->isConnected()) wl_display_flush(session_->display());
    });
}

PasteShortcut WaylandKeystrokeSender::pasteShortcutForFocus() {
    return focusShortcut_ ? focusShortcut_() : PasteShortcut::controlV;
}

// Control+V presses Ctrl then V; controlShiftV adds Shift, so the mask goes Ctrl, then Ctrl|Shift,
// and after V it falls back to Ctrl, then 0; shiftInsert replaces the list with Shift alone and
// taps Insert.
bool WaylandKeystrokeSender::sendPasteShortcut(std::uint16_t, PasteShortcut shortcut) {
    struct Held {
        std::uint32_t key;
        std::uint32_t mask;
    };
    std::vector<Held> modifiers{{KEY_LEFTCTRL, controlMask_}};
    std::uint32_t key = KEY_V;
    if (shortcut == PasteShortcut::controlShiftV) modifiers.push_back({KEY_LEFTSHIFT, shiftMask_});
    if (shortcut == PasteShortcut::shiftInsert) {
        modifiers = {{KEY_LEFTSHIFT, shiftMask_}};
        key = KEY_INSERT;
    }
    bool sent = false;
    session_->invoke([&] {
        // If the keyboard was never created or the connection is lost, nothing is sent and the
        // call returns false.
        if (!keyboard_ || !session_->isConnected()) return;
        // The keys carry no modifier state of their own: each change is announced with them.
        std::uint32_t held = 0;
        for (const Held& modifier : modifiers) {
            zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), modifier.key, kPressed);
            held |= modifier.mask;
            zwp_virtual_keyboard_v1_modifiers(keyboard_, held, 0, 0, 0);
        }
        zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), key, kPressed);
        zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), key, kReleased);
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
            zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), modifier->key, kReleased);
            held &= ~modifier->mask;
            zwp_virtual_keyboard_v1_modifiers(keyboard_, held, 0, 0, 0);
        }
        if (wl_display_flush(session_->display()) >= 0) PhaseTrace::mark("paste keys written to the compositor");
        // sent becomes true only after the compositor answers the roundtrip, by which point it has
        // read every key event before it.
        sent = session_->roundtrip();
        PhaseTrace::mark("compositor took the paste keys");
    });
    return sent;
}

}  // namespace parlo
