/*
 * Checks ShortcutRecorderState, which turns modifier changes and key-downs into a recorded hotkey.
 * modifierChanged follows one gesture of held modifiers: a release captures the first key when it
 * was the only modifier pressed, a chord captures nothing, and afterwards the state compares equal
 * to a fresh one. keyDown captures a key with whatever modifiers are held, except that Escape with
 * none held cancels.
 */
#include "keys/ShortcutRecorderState.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using Outcome = ShortcutRecorderState::Outcome;

Outcome captured(std::uint16_t code, std::vector<std::string> mods = {}) {
    return Outcome::captured(HotkeyConfig{code, std::move(mods)});
}

struct Change {
    std::uint16_t code;
    bool stillDown;
    Outcome expected;
};

// Feeds the changes in order to one state, so each expected outcome depends on every change before
// it.
void play(ShortcutRecorderState& state, const std::vector<Change>& changes) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "change " << i << " key " << changes[i].code);
        EXPECT_EQ(state.modifierChanged(changes[i].code, changes[i].stillDown), changes[i].expected);
    }
}

TEST(ShortcutRecorderStateTest, ModifierGestures) {
    const Outcome still = Outcome::stillRecording();
    // Caps Lock (57) is captured as soon as it changes, down or up, and leaves a gesture already
    // under way untouched; code 49 is not a modifier and is ignored; a release with nothing
    // pressed does nothing.
    const std::pair<const char*, std::vector<Change>> gestures[] = {
        {"right option alone", {{61, true, still}, {61, false, captured(61)}}},
        {"chord of two modifiers", {{56, true, still}, {55, true, still}, {55, true, still}, {56, false, still}}},
        {"caps lock at once", {{57, false, captured(57)}}},
        {"caps lock mid-gesture leaves the gesture alone",
         {{62, true, still}, {57, true, captured(57)}, {62, false, captured(62)}}},
        {"non-modifier key ignored", {{59, true, still}, {49, true, still}, {59, false, captured(59)}}},
        {"release with nothing pressed", {{63, false, still}}},
        {"gesture starts over after a chord",
         {{56, true, still}, {55, true, still}, {56, false, still}, {63, true, still}, {63, false, captured(63)}}},
    };
    for (const auto& [name, changes] : gestures) {
        SCOPED_TRACE(name);
        ShortcutRecorderState state;
        play(state, changes);
        EXPECT_EQ(state, ShortcutRecorderState{}) << "back to idle once everything is released";
    }
}

TEST(ShortcutRecorderStateTest, CountsChangesWhileHeld) {
    ShortcutRecorderState state;
    state.modifierChanged(56, true);
    state.modifierChanged(55, true);
    EXPECT_EQ(state.firstModifierKey, std::optional<std::uint16_t>(56));
    EXPECT_EQ(state.modifierKeysPressed, 2);
    state.modifierChanged(57, true);  // Caps Lock does not disturb the gesture
    EXPECT_EQ(state.modifierKeysPressed, 2);
}

TEST(ShortcutRecorderStateTest, KeyDown) {
    const ShortcutRecorderState state;
    // Escape cancels only when no modifier is held; with Shift it is recorded like any other key.
    EXPECT_EQ(state.keyDown(53, {}), Outcome::cancelled());
    EXPECT_EQ(state.keyDown(53, {"shift"}), captured(53, {"shift"}));
    EXPECT_EQ(state.keyDown(49, {"ctrl", "cmd"}), captured(49, {"ctrl", "cmd"}));
    EXPECT_NE(captured(49, {"ctrl"}), captured(49, {"cmd"}));
    EXPECT_NE(Outcome::cancelled(), Outcome::stillRecording());
}

}  // namespace
}  // namespace parlo
