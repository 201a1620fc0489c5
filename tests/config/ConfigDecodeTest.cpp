/*
 * Checks Config::decode, which turns configuration JSON text into a Config record or throws
 * ConfigDecodeError, and the derived accessors on Config. Most cases build a document with
 * withRequired and compare one decoded field; table rows use SCOPED_TRACE or streamed messages so
 * a failing row names itself. The tests pin which members are strict (wrong types throw), which
 * are lenient (odd values read as false or fall back to a default), and how the hotkey list and
 * the older single hotkey member combine. Encode-then-decode round trips check that unset optional
 * members are left out of the written text.
 */
#include "config/Config.h"
#include "config/ConfigCodec.h"
#include "config/ConfigDecodeError.h"

#include <gtest/gtest.h>

#include <tuple>

namespace parlo {
namespace {

// Shared expectations. Key code 63 with no modifiers is what decode yields when neither hotkey
// member is present, and what hotkey() falls back to on an empty list.
const HotkeyConfig globe{63, {}};
const HotkeyConfig ctrlSpace{49, {"ctrl"}};
// Same key code as ctrlSpace but a different modifier spelling. Decode keeps both as distinct
// entries, so modifier names are compared as written.
const HotkeyConfig controlSpace{49, {"control"}};

// The two members every file needs, for cases about the others.
std::string withRequired(const std::string& members) {
    // Splices the extra members after the two required ones. An empty argument adds no comma, so
    // withRequired("") yields a minimal valid object with only modelSize and language.
    return R"({"modelSize": "base.en", "language": "en")" + (members.empty() ? "" : ", " + members) + "}";
}

// A non-empty hotkeys list wins over the single hotkey member. An empty or null list falls through
// to that member, and with neither present the result is the globe default. Duplicates are dropped
// keeping the first occurrence and its order. A float key code is accepted when it is a whole
// number: 4.9e1 reads as 49.
TEST(ConfigDecode, HotkeyListAndLegacyMember) {
    struct Case {
        const char* name;
        std::string json;
        std::vector<HotkeyConfig> expected;
    };
    const std::vector<Case> cases{
        {"empty list falls back to legacy", withRequired(R"("hotkeys": [], "hotkey": {"keyCode": 49, "modifiers": ["ctrl"]})"),
         {ctrlSpace}},
        {"null list falls back to legacy", withRequired(R"("hotkeys": null, "hotkey": {"keyCode": 49, "modifiers": ["ctrl"]})"),
         {ctrlSpace}},
        {"neither member", withRequired(""), {globe}},
        {"list wins over legacy", withRequired(R"("hotkeys": [{"keyCode": 63, "modifiers": []}], "hotkey": {"keyCode": 49, "modifiers": ["ctrl"]})"),
         {globe}},
        {"duplicates removed, first kept",
         withRequired(R"("hotkeys": [{"keyCode": 49, "modifiers": ["ctrl"]}, {"keyCode": 63, "modifiers": []}, {"keyCode": 49, "modifiers": ["ctrl"]}])"),
         {ctrlSpace, globe}},
        {"modifier spelling matters",
         withRequired(R"("hotkeys": [{"keyCode": 49, "modifiers": ["ctrl"]}, {"keyCode": 49, "modifiers": ["control"]}])"),
         {ctrlSpace, controlSpace}},
        {"integral float key code", withRequired(R"("hotkeys": [{"keyCode": 4.9e1, "modifiers": ["ctrl"]}])"), {ctrlSpace}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole vector is compared, so both the order and the count left after removing
        // duplicates are checked.
        EXPECT_EQ(Config::decode(c.json).hotkeys, c.expected);
    }
}

// The four flexible switches read booleans, "yes" in any case, the text "1" or "True", and whole
// numbers other than zero as true. Per the table, 2, -1, 2.0 and even the largest unsigned 64-bit
// value are true. By contrast 1.5, "on", empty text, objects and arrays read as false instead of
// throwing.
TEST(ConfigDecode, FlexibleSwitchesNeverMakeTheFileUnreadable) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"true", true},   {R"("YES")", true}, {R"("yEs")", true}, {R"("1")", true},    {R"("True")", true},
        {"2", true},      {"-1", true},       {"2.0", true},      {"false", false},    {R"("no")", false},
        {R"("on")", false}, {R"("")", false}, {"0", false},       {"1.5", false},      {"{}", false},
        {"[true]", false}, {"18446744073709551615", true}};
    for (const auto& [value, expected] : cases) {
        // Each value is tried in every one of the four members separately, so all four must share
        // one reading rule.
        for (const char* field : {"toggleMode", "spokenPunctuation", "soundFeedback", "voiceProcessing"}) {
            const Config config = Config::decode(withRequired("\"" + std::string(field) + "\": " + value));
            // Picks the decoded member that matches the field name; the last branch covers
            // voiceProcessing.
            const std::optional<bool> read = std::string(field) == "toggleMode"          ? config.toggleMode
                                             : std::string(field) == "spokenPunctuation" ? config.spokenPunctuation
                                             : std::string(field) == "soundFeedback"     ? config.soundFeedback
                                                                                         : config.voiceProcessing;
            EXPECT_EQ(read, expected) << field << ": " << value;
        }
    }
}

TEST(ConfigDecode, OptionalMembers) {
    // Values of the right type are stored as given, including a negative maxRecordings and the
    // largest 32-bit device ID. Clamping happens only in the effective accessors. An extra member
    // inside a dictionary entry (note) and an unknown top-level member (theme) do not make decode
    // fail.
    const Config config = Config::decode(withRequired(R"(
        "modelPath": "/m/x.bin", "whisperPrompt": "Hello", "voiceActivityDetection": true,
        "vadThreshold": 0.25, "maxRecordings": -3, "customDictionary": [{"from": "parlo", "to": "Parlo", "note": 1}],
        "audioInputDeviceID": 4294967295, "audioInputDeviceUID": "alsa_input.usb", "theme": "dark")"));
    EXPECT_EQ(config.modelPath, "/m/x.bin");
    EXPECT_EQ(config.whisperPrompt, "Hello");
    EXPECT_EQ(config.voiceActivityDetection, true);
    EXPECT_EQ(config.vadThreshold, 0.25);
    EXPECT_EQ(config.maxRecordings, -3);
    EXPECT_EQ(config.customDictionary, (std::vector<DictionaryEntry>{{"parlo", "Parlo"}}));
    EXPECT_EQ(config.audioInputDeviceID, 4294967295u);
    EXPECT_EQ(config.audioInputDeviceUID, "alsa_input.usb");

    // Null is absent, for every optional member.
    const Config nulls = Config::decode(withRequired(R"(
        "hotkey": null, "modelPath": null, "whisperPrompt": null, "voiceActivityDetection": null,
        "vadThreshold": null, "spokenPunctuation": null, "maxRecordings": null, "toggleMode": null,
        "soundFeedback": null, "voiceProcessing": null, "customDictionary": null,
        "audioInputDeviceID": null, "audioInputDeviceUID": null)"));
    // Comparing against a default-constructed record also shows that a null hotkey leaves the
    // hotkeys list at its default.
    Config expected;
    EXPECT_EQ(nulls, expected);
}

// Config::decode maps the model alias "large" to "large-v3", while ConfigCodec::decode returns the
// text exactly as written. The alias step belongs only to the higher layer.
TEST(ConfigDecode, AliasIsResolvedByDecodeButNotByTheCodec) {
    const std::string json = R"({"modelSize": "large", "language": "en"})";
    EXPECT_EQ(Config::decode(json).modelSize, "large-v3");
    EXPECT_EQ(ConfigCodec::decode(json).modelSize, "large");
}

// Every rejected document must throw ConfigDecodeError whose message contains the expected
// fragment. The message may hold only printable ASCII, even for invalid UTF-8 or huge nesting.
// Strict members throw on the wrong type or range, unlike the flexible switches. These include
// voiceActivityDetection, key codes, device IDs, maxRecordings, vadThreshold and customDictionary.
TEST(ConfigDecode, UndecodableFilesSayWhatIsWrong) {
    struct Case {
        const char* name;
        std::string json;
        std::string reason;  // part of the description
    };
    // The legacy hotkey is still validated when a non-empty hotkeys list would win, so a broken
    // legacy member fails the file. Key codes must fit 0 to 65535 and device IDs an unsigned
    // 32-bit range, as 65536 and 4294967296 show. A number too large for a double is reported as a
    // JSON overflow, not as a member error.
    const std::vector<Case> cases{
        {"not JSON", "modelSize = base", "not valid JSON"},
        {"empty file", "", "not valid JSON"},
        {"trailing garbage", withRequired("") + "}", "not valid JSON"},
        {"array at top level", "[]", "does not hold a JSON object"},
        {"missing language", R"({"modelSize": "base.en"})", R"(missing member "language")"},
        {"null language", R"({"modelSize": "base.en", "language": null})", R"(missing member "language")"},
        {"number as model", R"({"modelSize": 5, "language": "en"})", R"("modelSize" must be a string)"},
        {"strict switch as text", withRequired(R"("voiceActivityDetection": "true")"), R"("voiceActivityDetection" must be true or false)"},
        {"strict switch as number", withRequired(R"("voiceActivityDetection": 1)"), "voiceActivityDetection"},
        {"legacy hotkey without modifiers",
         withRequired(R"("hotkeys": [{"keyCode": 63, "modifiers": []}], "hotkey": {"keyCode": 49})"),
         R"(missing member "modifiers" in "hotkey")"},
        {"key code too large", withRequired(R"("hotkeys": [{"keyCode": 65536, "modifiers": []}])"), R"("hotkeys[0].keyCode" must be an integer from 0 to 65535)"},
        {"negative key code", withRequired(R"("hotkey": {"keyCode": -1, "modifiers": []})"), "hotkey.keyCode"},
        {"fractional key code", withRequired(R"("hotkey": {"keyCode": 49.5, "modifiers": []})"), "hotkey.keyCode"},
        {"modifier not text", withRequired(R"("hotkey": {"keyCode": 49, "modifiers": [1]})"), "hotkey.modifiers[0]"},
        {"hotkeys not a list", withRequired(R"("hotkeys": {"keyCode": 49, "modifiers": []})"), R"("hotkeys" must be an array)"},
        {"device id too large", withRequired(R"("audioInputDeviceID": 4294967296)"), "audioInputDeviceID"},
        {"device id negative", withRequired(R"("audioInputDeviceID": -1)"), "audioInputDeviceID"},
        {"recordings beyond 64 bits", withRequired(R"("maxRecordings": 9223372036854775808)"), "maxRecordings"},
        {"recordings as huge float", withRequired(R"("maxRecordings": 1e300)"), "maxRecordings"},
        {"threshold overflows", withRequired(R"("vadThreshold": 1e400)"), "not valid JSON: number overflow"},
        {"threshold as text", withRequired(R"("vadThreshold": "0.5")"), "vadThreshold"},
        {"entry without to", withRequired(R"("customDictionary": [{"from": "a"}])"), R"(missing member "to" in "customDictionary[0]")"},
        {"dictionary not a list", withRequired(R"("customDictionary": {"from": "a", "to": "b"})"), "customDictionary"},
        {"invalid UTF-8", withRequired("\"whisperPrompt\": \"caf\xe9\""), "not valid JSON"},
        {"deep nesting", withRequired("\"theme\": " + std::string(200000, '[') + std::string(200000, ']')), "nested more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Config::decode(c.json);
            // Reached only if decode returned, which every case here treats as a failure.
            ADD_FAILURE() << "decoded";
        } catch (const ConfigDecodeError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            // Each byte of the message is checked, so bytes copied from the input, such as the
            // 0xe9 in the UTF-8 case, would fail the row.
            for (unsigned char ch : what) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "unprintable byte in: " << what;
        }
    }
}

// Nesting depth must be counted on JSON structure, not raw characters. A thousand brackets inside
// a string, followed by an escaped quote and a brace, must decode back exactly.
TEST(ConfigDecode, BracketsInsideStringsDoNotCountAsNesting) {
    const std::string prompt(1000, '[');
    EXPECT_EQ(Config::decode(withRequired("\"whisperPrompt\": \"" + prompt + "\\\"{\"")).whisperPrompt, prompt + "\"{");
}

// Any whole number of minutes is read, also as text; anything else leaves the default in force
// rather than making the file unreadable. Negative values mean per call only.
TEST(ConfigDecode, EngineIdleMinutesAreReadLeniently) {
    // Each row holds the raw JSON value, what engineIdleMinutes holds after decode, and what
    // effectiveEngineIdleMinutes returns. For example, -4 is kept as read but gives 0. A fraction,
    // non-numeric text, a boolean, an array or null leave the member empty, and the effective
    // value falls back to 10.
    const std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::int64_t>> cases{
        {"5", 5, 5},          {"0", 0, 0},          {R"("15")", 15, 15},           {"2.0", 2, 2},
        {"-4", -4, 0},        {"1.5", std::nullopt, 10}, {R"("soon")", std::nullopt, 10}, {"true", std::nullopt, 10},
        {"[3]", std::nullopt, 10}, {"null", std::nullopt, 10}};
    for (const auto& [value, read, effective] : cases) {
        const Config config = Config::decode(withRequired(R"("engineIdleMinutes": )" + value));
        EXPECT_EQ(config.engineIdleMinutes, read) << value;
        EXPECT_EQ(config.effectiveEngineIdleMinutes(), effective) << value;
    }
    // With the member absent the effective value is the same fallback of 10.
    EXPECT_EQ(Config::decode(withRequired("")).effectiveEngineIdleMinutes(), 10);

    Config config = Config::defaultConfig();
    // encode omits an unset member, yet an explicit 0 survives encode and decode as 0 rather than
    // turning absent.
    EXPECT_EQ(ConfigCodec::encode(config).find("engineIdleMinutes"), std::string::npos) << "absent stays absent";
    config.engineIdleMinutes = 0;
    EXPECT_EQ(Config::decode(ConfigCodec::encode(config)).engineIdleMinutes, 0);
}

// engineAudioContext accepts only the exact texts "full" and "fit"; other casings, empty text and
// non-text values throw. fitsEngineAudioContext is true only for "fit", so an absent member
// behaves as full.
TEST(ConfigDecode, EngineAudioContextIsFullOrFit) {
    EXPECT_FALSE(Config::decode(withRequired("")).fitsEngineAudioContext());
    EXPECT_FALSE(Config::decode(withRequired(R"("engineAudioContext": "full")")).fitsEngineAudioContext());
    EXPECT_TRUE(Config::decode(withRequired(R"("engineAudioContext": "fit")")).fitsEngineAudioContext());
    for (const std::string bad : {R"("Fit")", R"("")", "true", "1500"})
        EXPECT_THROW(Config::decode(withRequired(R"("engineAudioContext": )" + bad)), ConfigDecodeError) << bad;

    Config config = Config::defaultConfig();
    EXPECT_EQ(ConfigCodec::encode(config).find("engineAudioContext"), std::string::npos) << "absent stays absent";
    config.engineAudioContext = "fit";
    EXPECT_EQ(Config::decode(ConfigCodec::encode(config)).engineAudioContext, "fit");
}

// segmentedTranscription is strict: only JSON booleans decode, and transcribesInParts is true only
// for an explicit true.
TEST(ConfigDecode, SegmentedTranscriptionIsOffUnlessTrue) {
    EXPECT_FALSE(Config::decode(withRequired("")).transcribesInParts());
    EXPECT_FALSE(Config::decode(withRequired(R"("segmentedTranscription": false)")).transcribesInParts());
    EXPECT_TRUE(Config::decode(withRequired(R"("segmentedTranscription": true)")).transcribesInParts());
    for (const std::string bad : {R"("yes")", "1", R"("true")"})
        EXPECT_THROW(Config::decode(withRequired(R"("segmentedTranscription": )" + bad)), ConfigDecodeError) << bad;

    Config config = Config::defaultConfig();
    EXPECT_EQ(ConfigCodec::encode(config).find("segmentedTranscription"), std::string::npos) << "absent stays absent";
    config.segmentedTranscription = true;
    EXPECT_EQ(Config::decode(ConfigCodec::encode(config)).segmentedTranscription, true);
}

// phantomFilter has the opposite default to the other switches. Absent or true means filtering is
// on, and only an explicit false turns it off. Non-boolean values, including the text "false",
// throw.
TEST(ConfigDecode, PhantomFilterIsOnUnlessFalse) {
    EXPECT_TRUE(Config::decode(withRequired("")).filtersPhantomText()) << "an older file turns it on";
    EXPECT_TRUE(Config::decode(withRequired(R"("phantomFilter": true)")).filtersPhantomText());
    EXPECT_FALSE(Config::decode(withRequired(R"("phantomFilter": false)")).filtersPhantomText());
    for (const std::string bad : {R"("no")", "0", R"("false")"})
        EXPECT_THROW(Config::decode(withRequired(R"("phantomFilter": )" + bad)), ConfigDecodeError) << bad;

    Config config = Config::defaultConfig();
    EXPECT_EQ(ConfigCodec::encode(config).find("phantomFilter"), std::string::npos) << "absent stays absent";
    config.phantomFilter = false;
    EXPECT_EQ(Config::decode(ConfigCodec::encode(config)).phantomFilter, false);
}

// effectiveMaxRecordings maps absent and 0 to 0, raises other values below 1 to 1, and caps at
// 100. So -3 and the int64 minimum give 1, and 500 gives 100. effectiveVADThreshold clamps into 0
// to 1 and uses 0.5 for absent, infinite or NaN input.
TEST(ConfigDerivedValues, ClampsAndDefaults) {
    const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> recordings{
        {std::nullopt, 0}, {0, 0}, {-3, 1}, {1, 1}, {42, 42}, {100, 100}, {500, 100},
        {std::numeric_limits<std::int64_t>::min(), 1}};
    for (const auto& [value, expected] : recordings)
        EXPECT_EQ(Config::effectiveMaxRecordings(value), expected) << value.value_or(-999);

    const std::vector<std::pair<std::optional<double>, double>> thresholds{
        {std::nullopt, 0.5}, {1.7, 1.0}, {-0.2, 0.0}, {0.3, 0.3}, {std::numeric_limits<double>::infinity(), 0.5},
        {std::numeric_limits<double>::quiet_NaN(), 0.5}};
    for (const auto& [value, expected] : thresholds) {
        Config config;
        config.vadThreshold = value;
        EXPECT_EQ(config.effectiveVADThreshold(), expected) << value.value_or(-999);
    }

    // The three enabled accessors are false on the defaults and follow the optional booleans once
    // those are set to true.
    Config config = Config::defaultConfig();
    EXPECT_FALSE(config.isVADEnabled());
    EXPECT_FALSE(config.isSoundFeedbackEnabled());
    EXPECT_FALSE(config.isVoiceProcessingEnabled());
    config.voiceActivityDetection = true;
    config.soundFeedback = true;
    config.voiceProcessing = true;
    EXPECT_TRUE(config.isVADEnabled());
    EXPECT_TRUE(config.isSoundFeedbackEnabled());
    EXPECT_TRUE(config.isVoiceProcessingEnabled());
}

// hotkeySummary joins each hotkey's text with a middle dot. setHotkey replaces the whole list with
// one entry, which hotkey() then returns.
TEST(ConfigHotkeys, SetterReplacesTheListAndSummaryJoinsAll) {
    Config config;
    config.hotkeys = {globe, ctrlSpace};
    EXPECT_EQ(config.hotkeySummary(), "fn \u00b7 ctrl+space");
    config.setHotkey(HotkeyConfig{96, {}});
    EXPECT_EQ(config.hotkeys, (std::vector<HotkeyConfig>{{96, {}}}));
    EXPECT_EQ(config.hotkey(), (HotkeyConfig{96, {}}));

    config.hotkeys.clear();  // a caller's mistake must not leave the record without a hotkey
    // Both hotkey() and hotkeySummary fall back to the globe key, so the summary reads fn.
    EXPECT_EQ(config.hotkey(), globe);
    EXPECT_EQ(config.hotkeySummary(), "fn");
}

}  // namespace
}  // namespace parlo
