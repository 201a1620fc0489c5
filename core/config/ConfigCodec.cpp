/*
 * Converts the configuration record to and from JSON text using nlohmann's ordered_json. decode
 * first pre-scans the bytes for nesting depth, then parses them, then reads each member through
 * small helpers. Those helpers throw ConfigDecodeError with a quoted path such as
 * "hotkeys[1].keyCode" that names the bad member. Absent or null members leave the Config defaults
 * in place. Some switches are read leniently and never fail, while others are strict. encode
 * writes only the optionals that are set, in the order listed, plus both the "hotkeys" list and
 * the single "hotkey" member.
 */
#include "config/ConfigCodec.h"

#include "config/ConfigDecodeError.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace parlo {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& description) { throw ConfigDecodeError(description); }

// Counts bracket depth outside string literals before the parser sees the bytes, so overly deep
// input is refused with a plain message. A backslash inside a string skips the next character, so
// an escaped quote does not end the string and "[[[" inside a value counts nothing.
void checkNesting(std::string_view bytes) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > ConfigCodec::maxNesting)
                fail("the JSON is nested more than " + std::to_string(ConfigCodec::maxNesting) + " levels deep");
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 guard ignores stray closers rather than letting the unsigned depth
            // wrap; the parser then reports them as syntax errors.
            --depth;
        }
    }
}

// The parser's message may quote the offending bytes; keep the warning line valid, printable text.
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            // Bytes outside 0x20 to 0x7E become \xHH. For example, a tab becomes \x09 and a 0xC3
            // lead byte becomes \xC3. Reading each byte as unsigned char keeps c >> 4 within 0 to
            // 15.
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

std::string parserReason(const Json::exception& error) {
    std::string_view what = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string_view::npos)
        what.remove_prefix(close + 2);
    return printable(what);
}

// A member that is absent or JSON null.
const Json* member(const Json& object, const char* name) {
    auto it = object.find(name);
    // JSON null counts as absent, so "modelPath": null decodes like no modelPath, and a null
    // required member is reported as missing.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* name, const std::string& where) {
    const Json* value = member(object, name);
    if (!value) fail("missing member \"" + std::string(name) + "\"" + where);
    return *value;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Accepts a number only if it is exactly representable in T, or returns nullopt. A negative JSON
// integer is stored as signed, so -1 for uint16_t fails the lowest check. The n > 0 test keeps
// negatives out of the unsigned cast.
template <typename T>
std::optional<T> integerValue(const Json& value) {
    constexpr auto lowest = std::numeric_limits<T>::min();
    constexpr auto highest = std::numeric_limits<T>::max();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(highest)) return std::nullopt;
        return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < static_cast<std::int64_t>(lowest)) return std::nullopt;
        if (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(highest)) return std::nullopt;
        return static_cast<T>(n);
    }
    if (value.is_number_float()) {
        // Integral values written with a fraction or exponent (49.0, 4.9e1) still name an integer.
        const double d = value.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
        // The upper bound is 2^digits, exclusive. For uint16_t that is 65536, so 65535.0 passes
        // and 65536.0 fails. For int64_t it is 2^63, which avoids comparing against max() after it
        // rounds up to that same double.
        if (d < static_cast<double>(lowest) || d >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return std::nullopt;
        return static_cast<T>(d);
    }
    return std::nullopt;
}

template <typename T>
T integerMember(const Json& value, const std::string& path) {
    if (auto n = integerValue<T>(value)) return *n;
    // For uint16_t the message reads "must be an integer from 0 to 65535".
    fail(quoted(path) + " must be an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max()));
}

std::string stringMember(const Json& value, const std::string& path) {
    if (!value.is_string()) fail(quoted(path) + " must be a string");
    return value.get<std::string>();
}

bool strictBool(const Json& value, const std::string& path) {
    if (!value.is_boolean()) fail(quoted(path) + " must be true or false");
    return value.get<bool>();
}

bool flexBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text == "true" || text == "yes" || text == "1";
    }
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        return std::isfinite(d) && d == std::trunc(d) && d != 0;
    }
    return false;
}

// A whole number of minutes, also written as text ("5") or with a zero fraction; anything else is
// left out, so the default applies.
std::optional<std::int64_t> flexMinutes(const Json& value) {
    // Text is parsed as JSON, so "5", " 5 " and "5.0" give 5. Both "abc" and a quoted string
    // inside the text give nullopt, which leaves engineIdleMinutes absent.
    if (value.is_string()) {
        try {
            return integerValue<std::int64_t>(Json::parse(value.get<std::string>()));
        } catch (const Json::exception&) {
            return std::nullopt;
        }
    }
    return integerValue<std::int64_t>(value);
}

HotkeyConfig decodeHotkey(const Json& value, const std::string& path) {
    if (!value.is_object()) fail(quoted(path) + " must be an object");
    const std::string where = " in " + quoted(path);
    HotkeyConfig hotkey;
    hotkey.keyCode = integerMember<std::uint16_t>(required(value, "keyCode", where), path + ".keyCode");
    const Json& modifiers = required(value, "modifiers", where);
    if (!modifiers.is_array()) fail(quoted(path + ".modifiers") + " must be an array of strings");
    // Cleared so the decoded list replaces whatever a default-constructed HotkeyConfig holds,
    // rather than adding to it.
    hotkey.modifiers.clear();
    for (std::size_t i = 0; i < modifiers.size(); ++i)
        hotkey.modifiers.push_back(stringMember(modifiers[i], path + ".modifiers[" + std::to_string(i) + "]"));
    return hotkey;
}

// Each entry must be an object with string "from" and "to" members; any other members are ignored.
std::vector<DictionaryEntry> decodeDictionary(const Json& value) {
    if (!value.is_array()) fail("\"customDictionary\" must be an array");
    std::vector<DictionaryEntry> entries;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string path = "customDictionary[" + std::to_string(i) + "]";
        const Json& entry = value[i];
        if (!entry.is_object()) fail(quoted(path) + " must be an object");
        const std::string where = " in " + quoted(path);
        entries.push_back({stringMember(required(entry, "from", where), path + ".from"),
                           stringMember(required(entry, "to", where), path + ".to")});
    }
    return entries;
}

Json encodeHotkey(const HotkeyConfig& hotkey) {
    Json object = Json::object();
    object["keyCode"] = hotkey.keyCode;
    object["modifiers"] = hotkey.modifiers;
    return object;
}

}  // namespace

Config ConfigCodec::decode(std::string_view bytes) {
    checkNesting(bytes);
    Json root;
    try {
        root = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        // Syntax errors and numbers that overflow a double both land here.
        fail("not valid JSON: " + parserReason(error));
    }
    // A top-level array, string or number fails here, before any member is read.
    if (!root.is_object()) fail("the file does not hold a JSON object");

    Config config;
    // An empty suffix means missing-member messages at the top level carry no " in ..." part.
    const std::string where;

    // Both hotkey members are decoded before either is used, so a broken legacy member is never hidden.
    std::optional<std::vector<HotkeyConfig>> hotkeys;
    if (const Json* list = member(root, "hotkeys")) {
        if (!list->is_array()) fail("\"hotkeys\" must be an array");
        hotkeys.emplace();
        for (std::size_t i = 0; i < list->size(); ++i)
            hotkeys->push_back(decodeHotkey((*list)[i], "hotkeys[" + std::to_string(i) + "]"));
    }
    std::optional<HotkeyConfig> legacy;
    if (const Json* single = member(root, "hotkey")) legacy = decodeHotkey(*single, "hotkey");
    // A non-empty "hotkeys" list wins and is deduplicated, so [A, B, A] becomes [A, B]. An empty
    // or absent list falls back to the legacy "hotkey" member, or to the default hotkey. The
    // record therefore always ends with at least one hotkey.
    if (hotkeys && !hotkeys->empty()) config.hotkeys = Config::deduplicateHotkeys(*hotkeys);
    else config.hotkeys = {legacy.value_or(HotkeyConfig{})};

    if (const Json* v = member(root, "modelPath")) config.modelPath = stringMember(*v, "modelPath");
    // Both modelSize and language are mandatory. Alias rewriting of modelSize is left to Config.
    config.modelSize = stringMember(required(root, "modelSize", where), "modelSize");
    config.language = stringMember(required(root, "language", where), "language");
    if (const Json* v = member(root, "whisperPrompt")) config.whisperPrompt = stringMember(*v, "whisperPrompt");
    if (const Json* v = member(root, "voiceActivityDetection"))
        config.voiceActivityDetection = strictBool(*v, "voiceActivityDetection");
    if (const Json* v = member(root, "vadThreshold")) {
        // The is_number test must come first, because get<double> on a string or boolean would
        // throw a library type error instead of a ConfigDecodeError. The value's range is not
        // checked here; effectiveVADThreshold clamps it.
        if (!v->is_number() || !std::isfinite(v->get<double>())) fail("\"vadThreshold\" must be a finite number");
        config.vadThreshold = v->get<double>();
    }
    // spokenPunctuation, toggleMode, soundFeedback and voiceProcessing use the lenient flexBool.
    // voiceActivityDetection, segmentedTranscription and phantomFilter reject anything but true or
    // false.
    if (const Json* v = member(root, "spokenPunctuation")) config.spokenPunctuation = flexBool(*v);
    if (const Json* v = member(root, "maxRecordings"))
        config.maxRecordings = integerMember<std::int64_t>(*v, "maxRecordings");
    if (const Json* v = member(root, "toggleMode")) config.toggleMode = flexBool(*v);
    if (const Json* v = member(root, "soundFeedback")) config.soundFeedback = flexBool(*v);
    if (const Json* v = member(root, "voiceProcessing")) config.voiceProcessing = flexBool(*v);
    if (const Json* v = member(root, "customDictionary")) config.customDictionary = decodeDictionary(*v);
    if (const Json* v = member(root, "audioInputDeviceID"))
        config.audioInputDeviceID = integerMember<std::uint32_t>(*v, "audioInputDeviceID");
    if (const Json* v = member(root, "audioInputDeviceUID"))
        config.audioInputDeviceUID = stringMember(*v, "audioInputDeviceUID");
    // An unusable value leaves the member absent instead of failing the decode. A negative value
    // is kept as is, and effectiveEngineIdleMinutes counts it as 0.
    if (const Json* v = member(root, "engineIdleMinutes")) config.engineIdleMinutes = flexMinutes(*v);
    if (const Json* v = member(root, "engineAudioContext")) {
        config.engineAudioContext = stringMember(*v, "engineAudioContext");
        // Any other text fails the whole decode rather than silently falling back to "full".
        if (config.engineAudioContext != "full" && config.engineAudioContext != "fit")
            fail("\"engineAudioContext\" must be \"full\" or \"fit\"");
    }
    if (const Json* v = member(root, "segmentedTranscription"))
        config.segmentedTranscription = strictBool(*v, "segmentedTranscription");
    if (const Json* v = member(root, "phantomFilter")) config.phantomFilter = strictBool(*v, "phantomFilter");
    return config;
}

// Unset optionals are not written, so decoding the output restores the same absent members.
// Because ordered_json keeps insertion order, the file lists the keys in the order of these
// statements.
std::string ConfigCodec::encode(const Config& config) {
    Json root = Json::object();
    Json hotkeys = Json::array();
    for (const auto& hotkey : config.hotkeys) hotkeys.push_back(encodeHotkey(hotkey));
    root["hotkeys"] = std::move(hotkeys);
    // Written from hotkey(), which gives the first hotkey or the default one, so a reader that
    // only knows the single member still finds one.
    root["hotkey"] = encodeHotkey(config.hotkey());
    if (config.modelPath) root["modelPath"] = *config.modelPath;
    root["modelSize"] = config.modelSize;
    root["language"] = config.language;
    if (config.whisperPrompt) root["whisperPrompt"] = *config.whisperPrompt;
    if (config.voiceActivityDetection) root["voiceActivityDetection"] = *config.voiceActivityDetection;
    if (config.vadThreshold) root["vadThreshold"] = *config.vadThreshold;
    if (config.spokenPunctuation) root["spokenPunctuation"] = *config.spokenPunctuation;
    if (config.maxRecordings) root["maxRecordings"] = *config.maxRecordings;
    if (config.toggleMode) root["toggleMode"] = *config.toggleMode;
    if (config.soundFeedback) root["soundFeedback"] = *config.soundFeedback;
    if (config.voiceProcessing) root["voiceProcessing"] = *config.voiceProcessing;
    if (config.customDictionary) {
        Json entries = Json::array();
        for (const auto& entry : *config.customDictionary) entries.push_back({{"from", entry.from}, {"to", entry.to}});
        root["customDictionary"] = std::move(entries);
    }
    if (config.audioInputDeviceID) root["audioInputDeviceID"] = *config.audioInputDeviceID;
    if (config.audioInputDeviceUID) root["audioInputDeviceUID"] = *config.audioInputDeviceUID;
    if (config.engineIdleMinutes) root["engineIdleMinutes"] = *config.engineIdleMinutes;
    if (config.engineAudioContext) root["engineAudioContext"] = *config.engineAudioContext;
    if (config.segmentedTranscription) root["segmentedTranscription"] = *config.segmentedTranscription;
    if (config.phantomFilter) root["phantomFilter"] = *config.phantomFilter;
    try {
        // dump raises type_error for strings that are not valid UTF-8. The catch turns it into a
        // std::system_error with EILSEQ, matching what save() callers are told to expect.
        return root.dump(2) + "\n";
    } catch (const Json::type_error&) {
        throw std::system_error(EILSEQ, std::generic_category(), "The configuration holds text that is not UTF-8");
    }
}

}  // namespace parlo
