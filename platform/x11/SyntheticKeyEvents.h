#pragma once

namespace parlo {

// The key events this process is about to fake through XTEST, so the key monitor can tell them from
// the user's. Without this the paste shortcut's own Control would fire a left Control hotkey, and
// the held modifiers it lets go of would end a dictation whose hotkey the user still holds.
// Expectations not met within a second are forgotten. Any thread.
class SyntheticKeyEvents {
public:
    // Call before faking the event.
    static void expect(unsigned xKeyCode, bool press);
    // Whether any expectation is pending (cheap; lets the monitor skip the device check).
    static bool pending();
    // True, and the expectation is met, when an event of a fake input device matches one.
    static bool consume(unsigned xKeyCode, bool press);
};

}  // namespace parlo
