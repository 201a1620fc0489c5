/*
 * Maps key names to virtual key codes and back, and reads and prints hotkeys written as
 * "mod+mod+key". nameToCode and codeToName each build their maps once from the same table. parse
 * lower-cases and splits the text, takes the last part as the key and checks the rest with
 * HotkeyConfig::flag. describe joins the stored modifiers with a key name chosen for the platform.
 */
#include "keys/KeyCodes.h"

#include "text/UnicodeText.h"

#include <utility>

namespace parlo {

namespace {

// One name-to-code pair; aliases are separate entries sharing a code.
struct Entry {
    const char* name;
    std::uint16_t code;
};

// Virtual key codes of the ANSI layout. Where a code has several names, the first one listed is the
// name a Mac build describes it by, so output stays the same from run to run.
constexpr Entry kTable[] = {
    {"a", 0},   {"b", 11},  {"c", 8},   {"d", 2},   {"e", 14},  {"f", 3},   {"g", 5},
    {"h", 4},   {"i", 34},  {"j", 38},  {"k", 40},  {"l", 37},  {"m", 46},  {"n", 45},
    {"o", 31},  {"p", 35},  {"q", 12},  {"r", 15},  {"s", 1},   {"t", 17},  {"u", 32},
    {"v", 9},   {"w", 13},  {"x", 7},   {"y", 16},  {"z", 6},

    {"0", 29},  {"1", 18},  {"2", 19},  {"3", 20},  {"4", 21},  {"5", 23},  {"6", 22},
    {"7", 26},  {"8", 28},  {"9", 25},

    {"=", 24},  {"-", 27},  {"]", 30},  {"[", 33},  {"'", 39},  {";", 41},  {"\\", 42},
    {",", 43},  {"/", 44},  {".", 47},  {"`", 50},

    {"return", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"escape", 53},
    {"rightcmd", 54}, {"rightsuper", 54},
    {"cmd", 55}, {"leftcmd", 55}, {"super", 55}, {"leftsuper", 55},
    {"shift", 56}, {"leftshift", 56},
    {"option", 58}, {"leftoption", 58}, {"alt", 58}, {"leftalt", 58},
    {"ctrl", 59}, {"leftctrl", 59}, {"control", 59},
    {"rightshift", 60},
    {"rightoption", 61}, {"rightalt", 61},
    {"rightctrl", 62}, {"rightcontrol", 62},
    {"globe", 63}, {"fn", 63},

    {"f1", 122}, {"f2", 120}, {"f3", 99},   {"f4", 118},  {"f5", 96},
    {"f6", 97},  {"f7", 98},  {"f8", 100},  {"f9", 101},  {"f10", 109},
    {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113},

    {"print", KeyCodes::printScreen}, {"printscreen", KeyCodes::printScreen},
};

// What a PC keyboard calls the keys whose Mac name differs.
constexpr Entry kPcNames[] = {
    {"rightsuper", 54}, {"super", 55}, {"alt", 58}, {"rightalt", 61}, {"fn", 63},
};

}  // namespace

const std::map<std::string, std::uint16_t, std::less<>>& KeyCodes::nameToCode() {
    static const auto table = [] {
        std::map<std::string, std::uint16_t, std::less<>> map;
        // std::less<> lets find compare against string-like keys without building a temporary
        // std::string.
        for (const Entry& e : kTable) map.emplace(e.name, e.code);
        return map;
    }();
    return table;
}

const std::map<std::uint16_t, std::string>& KeyCodes::codeToName(TargetPlatform platform) {
    static const auto build = [](bool pc) {
        std::map<std::uint16_t, std::string> map;
        // Walk backwards so the first-listed alias of a code is the one that stays.
        for (auto it = std::rbegin(kTable); it != std::rend(kTable); ++it) map[it->code] = it->name;
        // For the PC map, five codes are then overwritten: 54 "rightsuper", 55 "super", 58 "alt",
        // 61 "rightalt", 63 "fn".
        if (pc)
            for (const Entry& e : kPcNames) map[e.code] = e.name;
        return map;
    };
    static const auto mac = build(false);
    static const auto pc = build(true);
    // Any platform other than macOS gets the PC names.
    return platform == TargetPlatform::macOS ? mac : pc;
}

std::optional<HotkeyConfig> KeyCodes::parse(std::string_view text) {
    const std::string lowered = UnicodeText::lowercased(text);
    std::vector<std::string> parts;
    std::string_view rest = lowered;
    // Splits on every '+' and passes each part through UnicodeText::trimmedBlanks. Text without
    // '+' still yields one part, so parts is never empty and back() below is valid. An empty text
    // gives one empty part, which no name matches.
    while (true) {
        const auto plus = rest.find('+');
        parts.push_back(UnicodeText::trimmedBlanks(rest.substr(0, plus)));
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }

    const auto& names = nameToCode();
    auto key = names.find(parts.back());
    if (key == names.end()) return std::nullopt;
    parts.pop_back();
    // Modifiers are stored lower-cased as parsed, so "Ctrl+A" becomes code 0 with ["ctrl"]. A lone
    // "shift" parses as the key 56 with no modifiers.
    for (const auto& modifier : parts)
        if (!HotkeyConfig::flag(modifier)) return std::nullopt;
    return HotkeyConfig{key->second, std::move(parts)};
}

std::string KeyCodes::describe(std::uint16_t keyCode, const std::vector<std::string>& modifiers,
                               TargetPlatform platform) {
    const auto& names = codeToName(platform);
    auto found = names.find(keyCode);
    // A code with no name prints as, for example, "key(200)". Modifiers print as stored, so
    // describe(0, {"ctrl"}, …) gives "ctrl+a".
    std::string name = found != names.end() ? found->second : "key(" + std::to_string(keyCode) + ")";
    std::string out;
    for (const auto& modifier : modifiers) {
        out += modifier;
        out += '+';
    }
    return out + name;
}

}  // namespace parlo
