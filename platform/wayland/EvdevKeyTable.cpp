/*
 * Converts key codes between the hotkey vocabulary and evdev in either direction by a linear scan
 * of one constant pair table, and gives the modifier flag bit of each evdev modifier key; the
 * monitor uses these to pick the codes it watches and to name what it reports.
 */
#include "EvdevKeyTable.h"

#include "keys/HotkeyConfig.h"
#include "keys/KeyCodes.h"

#include <linux/input-event-codes.h>

#include <utility>

namespace parlo {

namespace {

// Vocabulary code, evdev code. The letters and signs are the keys' US positions, as the vocabulary's are.
constexpr std::pair<std::uint16_t, std::uint16_t> kTable[] = {
    {0, KEY_A},   {11, KEY_B},  {8, KEY_C},   {2, KEY_D},   {14, KEY_E},  {3, KEY_F},   {5, KEY_G},
    {4, KEY_H},   {34, KEY_I},  {38, KEY_J},  {40, KEY_K},  {37, KEY_L},  {46, KEY_M},  {45, KEY_N},
    {31, KEY_O},  {35, KEY_P},  {12, KEY_Q},  {15, KEY_R},  {1, KEY_S},   {17, KEY_T},  {32, KEY_U},
    {9, KEY_V},   {13, KEY_W},  {7, KEY_X},   {16, KEY_Y},  {6, KEY_Z},
    {29, KEY_0},  {18, KEY_1},  {19, KEY_2},  {20, KEY_3},  {21, KEY_4},  {23, KEY_5},  {22, KEY_6},
    {26, KEY_7},  {28, KEY_8},  {25, KEY_9},
    {24, KEY_EQUAL}, {27, KEY_MINUS}, {30, KEY_RIGHTBRACE}, {33, KEY_LEFTBRACE}, {39, KEY_APOSTROPHE},
    {41, KEY_SEMICOLON}, {42, KEY_BACKSLASH}, {43, KEY_COMMA}, {44, KEY_SLASH}, {47, KEY_DOT}, {50, KEY_GRAVE},
    {36, KEY_ENTER}, {48, KEY_TAB}, {49, KEY_SPACE}, {51, KEY_BACKSPACE}, {KeyCodes::escape, KEY_ESC},
    {KeyCodes::capsLock, KEY_CAPSLOCK},
    {54, KEY_RIGHTMETA}, {55, KEY_LEFTMETA}, {56, KEY_LEFTSHIFT}, {58, KEY_LEFTALT}, {59, KEY_LEFTCTRL},
    {60, KEY_RIGHTSHIFT}, {61, KEY_RIGHTALT}, {62, KEY_RIGHTCTRL}, {KeyCodes::fn, KEY_FN},
    {122, KEY_F1}, {120, KEY_F2}, {99, KEY_F3},   {118, KEY_F4},  {96, KEY_F5},
    {97, KEY_F6},  {98, KEY_F7},  {100, KEY_F8},  {101, KEY_F9},  {109, KEY_F10},
    {103, KEY_F11}, {111, KEY_F12}, {105, KEY_F13}, {107, KEY_F14}, {113, KEY_F15},
    {KeyCodes::printScreen, KEY_SYSRQ},
};

}  // namespace

// Returns the evdev code of the first pair with this vocabulary code; a key absent from the table
// gives nullopt, so the monitor watches only the hotkey's modifiers.
std::optional<std::uint16_t> EvdevKeyTable::evdevCode(std::uint16_t vocabularyCode) {
    for (const auto& [vocabulary, evdev] : kTable)
        if (vocabulary == vocabularyCode) return evdev;
    return std::nullopt;
}

// The reverse scan; the monitor drops every evdev code this gives nothing for.
std::optional<std::uint16_t> EvdevKeyTable::vocabularyCode(std::uint16_t evdevCode) {
    for (const auto& [vocabulary, evdev] : kTable)
        if (evdev == evdevCode) return vocabulary;
    return std::nullopt;
}

// Left and right keys of a kind share one flag, so either satisfies a hotkey that requires it;
// keys not listed here, caps lock among them, give 0.
std::uint64_t EvdevKeyTable::modifierFlag(std::uint16_t evdevCode) {
    switch (evdevCode) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return ModifierFlag::shift;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return ModifierFlag::control;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return ModifierFlag::option;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA: return ModifierFlag::command;
    case KEY_FN: return ModifierFlag::function;
    default: return 0;
    }
}

}  // namespace parlo
