#pragma once

#include "AppBenchSupport.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland/WaylandSession.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace parlo::bench {

// A keyboard of the benchmark's own on a compositor, made as a virtual-keyboard client (wtype and
// the like) makes one: its keys reach the compositor's key bindings as a real keyboard's do, and
// the benchmark knows the moment each one leaves.
class VirtualKeyboard {
public:
    explicit VirtualKeyboard(const std::filesystem::path& socket) : session_(WaylandSession::connect(socket.string())) {
        if (!session_ || !session_->virtualKeyboardManager() || !session_->seat()) return;
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
        if (!text) return;
        const std::size_t size = std::strlen(text) + 1;
        const int fd = ::memfd_create("bench-keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
        std::free(text);
        if (written)
            session_->invoke([&] {
                auto* manager = reinterpret_cast<zwp_virtual_keyboard_manager_v1*>(session_->virtualKeyboardManager());
                keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, session_->seat());
                zwp_virtual_keyboard_v1_keymap(keyboard_, 1, fd, static_cast<std::uint32_t>(size));
                ready_ = session_->roundtrip();
            });
        if (fd >= 0) ::close(fd);
    }
    ~VirtualKeyboard() {
        if (keyboard_)
            session_->invoke([&] {
                zwp_virtual_keyboard_v1_destroy(keyboard_);
                wl_display_flush(session_->display());
            });
    }
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool ready() const { return ready_; }

    // Sends a key (an evdev code) and waits until the compositor has handled it; returns the
    // monotonic nanoseconds at which it was sent, which is also its own timestamp.
    long long key(std::uint32_t code, bool down) {
        long long sent = 0;
        session_->invoke([&] {
            sent = monotonicNanos();
            zwp_virtual_keyboard_v1_key(keyboard_, static_cast<std::uint32_t>(sent / 1000000), code, down ? 1 : 0);
            wl_display_flush(session_->display());
            session_->roundtrip();
        });
        return sent;
    }

private:
    std::shared_ptr<WaylandSession> session_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    bool ready_ = false;
};

}  // namespace parlo::bench
