/*
 * Runs the built parlo executable in a temporary home through runParlo and checks set-hotkey,
 * get-hotkey, set-model, set-language and status by exit status, exact output and the config file
 * left behind. Each test seeds that file, either through Config::defaultConfig().save() or as raw
 * bytes with writeFile. It reads the result back either as ordered JSON (savedJson) or through
 * Config::decode and Config::load. Refused input must leave the support directory uncreated. A
 * config that cannot be read or written must be reported with status 1 and left as it was. Two
 * commands run at the same moment must each keep their change.
 */
#include "RunParlo.h"

#include "DesktopBackends.h"
#include "config/Config.h"
#include "keys/KeyCodes.h"
#include "keys/ShortcutFormatter.h"
#include "support/ScopedEnvironment.h"
#include "wayland/EvdevKeyEventMonitor.h"
#include "speech/Transcriber.h"
#include "support/Files.h"
#include "support/OrdinaryUser.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::runParlo;

using test::readFile;
using test::writeFile;

// Ordered JSON shows the raw keys exactly as written, such as both "hotkeys" and "hotkey", not
// just what Config decodes from them.
Json savedJson() { return Json::parse(readFile(Config::configFile())); }

// The "Available:" list an unknown model is answered with, in catalogue order;
// OnlyExactCatalogueNames compares it byte for byte.
const std::string kModels =
    "tiny.en, tiny.en-q5_1, tiny, base.en, base.en-q5_1, base, small.en, small.en-q5_1, small, medium.en, "
    "medium.en-q5_0, medium, large-v3-turbo, large-v3-turbo-q8_0, large-v3-turbo-q5_0, large-v3";

TEST(SetHotkey, RefusedKeysLeaveTheFileUnread) {
    test::TempHome home;
    const std::string capsLock =
        "Error: Caps Lock cannot be used as a hotkey because Linux toggles it instead of sending a key release. "
        "Choose another key.\n";
    // Caps Lock is refused whatever its case, blanks or modifiers. A name that merely contains it,
    // an unknown modifier or the empty string gets the unknown-key message, quoting the argument
    // as typed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"CapsLock", capsLock},
        {"ctrl+capslock", capsLock},
        {"ctrl + CAPSLOCK\t", capsLock},
        {"ctrl++\u00a0capslock\u3000", capsLock},  // no-break and ideographic spaces are blanks too
        {"capslocks", "Error: Unknown key 'capslocks'\nRun 'parlo --help' for examples\n"},
        {"Ctrl+Nope", "Error: Unknown key 'Ctrl+Nope'\nRun 'parlo --help' for examples\n"},
        {"", "Error: Unknown key ''\nRun 'parlo --help' for examples\n"},
    };
    for (const auto& [key, lines] : cases) {
        const auto result = runParlo({"set-hotkey", key});
        EXPECT_EQ(result.status, 1) << key;
        EXPECT_EQ(result.out, lines) << key;
    }
    // No first-run defaults were written either, so a key is judged before the config is touched.
    EXPECT_FALSE(fs::exists(home.supportDir()));
}

TEST(SetHotkey, ReplacesEveryHotkey) {
    test::TempHome home;
    Config config = Config::defaultConfig();
    // Two hotkeys are saved first, so the single entry checked below proves set-hotkey replaces
    // the list rather than appending to it.
    config.hotkeys = {{63, {}}, {96, {"cmd"}}};
    config.modelSize = "small";
    config.save();

    // The trailing "extra" argument is ignored, and the key is echoed in lower case.
    const auto result = runParlo({"set-hotkey", "Ctrl+Space", "extra"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Hotkey set to: ctrl+space\n");
    const Json json = savedJson();
    EXPECT_EQ(json["hotkeys"], Json::parse(R"([{"keyCode":49,"modifiers":["ctrl"]}])"));
    // The single "hotkey" object is written beside the array and holds the same entry.
    EXPECT_EQ(json["hotkey"], Json::parse(R"({"keyCode":49,"modifiers":["ctrl"]})"));
    EXPECT_EQ(json["modelSize"], "small") << "other settings stay";

    const auto get = runParlo({"get-hotkey"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "Current hotkey: ctrl+space\n");
}

// Where the start would ask the desktop's shortcut portal (Wayland, no keyboard readable), a hotkey
// no desktop shortcut can be is saved with the warning the start gives for it; elsewhere, or for a
// key a shortcut can be, nothing is said.
TEST(SetHotkey, OnAShortcutPortalDesktopAModifierAloneOrFnIsSavedWithTheStartsWarning) {
    test::TempHome home;
    // The expected warning depends on the machine: only with no readable keyboard is the portal
    // route taken, so on a machine with one no case warns.
    const bool portalRoute = EvdevKeyEventMonitor::readableKeyboards() == 0;
    struct Case {
        const char* desktop;
        const char* key;
        bool warned;
    };
    const Case cases[] = {
        {"wayland", "rightalt", true}, {"wayland", "fn", true},        {"wayland", "ctrl+alt+p", false},
        {"wayland", "f9", false},      {"x11", "rightalt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + c.key);
        // PARLO_DESKTOP is set only for this iteration's child process and is restored when the
        // loop body ends.
        test::ScopedEnvironment desktop("PARLO_DESKTOP", c.desktop);
        const HotkeyConfig hotkey = *KeyCodes::parse(c.key);
        const auto result = runParlo({"set-hotkey", c.key});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "Hotkey set to: " + KeyCodes::describe(hotkey.keyCode, hotkey.modifiers) + "\n");
        EXPECT_EQ(Config::load().hotkeys, std::vector<HotkeyConfig>{hotkey}) << "saved all the same";
        // The warning comes from the same function the start uses, so stderr must be exactly that
        // text plus a newline, or empty.
        const auto warning = app::DesktopBackends::chosenHotkeyWarning(hotkey);
        EXPECT_EQ(warning.has_value(), c.warned && portalRoute);
        EXPECT_EQ(result.err, warning ? *warning + "\n" : "");
        if (warning) {
            EXPECT_TRUE(warning->starts_with("Warning: " + ShortcutFormatter::display(hotkey) +
                                             " cannot be a desktop shortcut"))
                << *warning;
            EXPECT_NE(warning->find("parlo ptt"), std::string::npos) << "the other routes are offered";
        }
    }
}

TEST(GetHotkey, FirstRunCreatesTheDefaultsAndAllHotkeysAreShown) {
    test::TempHome home;
    const auto first = runParlo({"get-hotkey"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "Current hotkey: fn\n");
    // The first get-hotkey writes the defaults to disk, and they decode back equal to
    // Config::defaultConfig().
    EXPECT_EQ(Config::decode(readFile(Config::configFile())), Config::defaultConfig());

    Config config = Config::defaultConfig();
    config.hotkeys = {{63, {}}, {49, {"ctrl"}}};
    config.save();
    // Several hotkeys are joined by a middle dot in saved order: code 63 alone prints fn, and 49
    // with ctrl prints ctrl+space.
    EXPECT_EQ(runParlo({"get-hotkey"}).out, "Current hotkey: fn \u00b7 ctrl+space\n");
}

TEST(SetModel, OnlyExactCatalogueNames) {
    test::TempHome home;
    // "large" is refused here, although Config::resolveModelAlias maps it to large-v3. A
    // capitalised name, a trailing blank or an empty name is refused too.
    for (const char* name : {"large", "Base", "base.en ", ""}) {
        const auto result = runParlo({"set-model", name});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(result.out, "Error: Unknown model '" + std::string(name) + "'\nAvailable: " + kModels + "\n") << name;
    }
    EXPECT_FALSE(fs::exists(home.supportDir()));
}

TEST(SetModel, KeepsTheModelPathAndTellsWhenADownloadIsDue) {
    test::TempHome home;
    Config config = Config::defaultConfig();
    // A custom modelPath is set so the test can show that set-model leaves it untouched.
    config.modelPath = "/models/custom.bin";
    config.save();

    const auto missing = runParlo({"set-model", "medium.en-q5_0"});
    EXPECT_EQ(missing.status, 0);
    // The fresh home holds no file for this model, which is why the download line is expected.
    ASSERT_FALSE(Transcriber::modelExists("medium.en-q5_0"));
    EXPECT_EQ(missing.out, "Model set to: medium.en-q5_0\nModel will be downloaded on next start.\n");
    EXPECT_EQ(savedJson()["modelSize"], "medium.en-q5_0");
    EXPECT_EQ(savedJson()["modelPath"], "/models/custom.bin");

    // A file named models/ggml-tiny.bin under the support directory makes tiny count as present,
    // so no download line follows.
    writeFile(home.supportDir() / "models/ggml-tiny.bin", "lmgg");
    const auto present = runParlo({"set-model", "tiny"});
    EXPECT_EQ(present.status, 0);
    EXPECT_EQ(present.out, "Model set to: tiny\n");
}

TEST(SetModel, ReplacesABrokenFileAfterWarningAndKeepsItsBytes) {
    test::TempHome home;
    // The trailing comma makes this invalid JSON, even though its fields are otherwise readable.
    const std::string broken = "{\"modelSize\": \"small\", \"language\": \"de\",}";
    writeFile(Config::configFile(), broken);

    // The streams are merged so the warning and the result lines land in out in the order they
    // were written.
    const auto result = runParlo({"set-model", "base"}, /*mergeStreams=*/true);
    EXPECT_EQ(result.status, 0);
    const std::string warning = "Warning: unable to parse " + Config::configFile().string() + ": not valid JSON";
    // Only the start and the end are compared; the middle, which ends ".broken)", is left open.
    EXPECT_EQ(result.out.substr(0, warning.size()), warning) << result.out;
    EXPECT_TRUE(result.out.ends_with(".broken)\nModel set to: base\nModel will be downloaded on next start.\n"))
        << result.out;

    Config expected = Config::defaultConfig();
    expected.modelSize = "base";
    // The new file is the defaults with only the model changed: small and de from the broken file
    // are not carried over, but its exact bytes survive beside it.
    EXPECT_EQ(Config::decode(readFile(Config::configFile())), expected);
    EXPECT_EQ(readFile(Config::configFile().string() + ".broken"), broken);
}

TEST(SetModel, SaveFailureIsReported) {
    test::TempHome home;
    // A directory at the config path makes the save fail with "Is a directory".
    fs::create_directories(Config::configFile());  // a directory where the file belongs
    const auto result = runParlo({"set-model", "base"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error saving config: Cannot write " + Config::configFile().string() + ": Is a directory\n");
}

// A file that cannot be read may hold the user's hotkeys, model and words: it is never replaced.
TEST(SetLanguage, AnUnreadableFileIsNotReplaced) {
    test::TempHome home;
    Config config = Config::defaultConfig();
    config.hotkeys = {{49, {"ctrl"}}};
    config.customDictionary = std::vector<DictionaryEntry>{{"parlo", "Parlo"}};
    config.save();
    const std::string original = readFile(Config::configFile());

    test::asOrdinaryUser(home, [&] {
        // Mode 0200 lets the owner write but not read. It runs as an ordinary user because root
        // would read the file regardless of its mode.
        fs::permissions(Config::configFile(), fs::perms(0200));
        const auto result = runParlo({"set-language", "fr"});
        // The mode is restored right after the run, before any expectation, so readFile below can
        // still read the file.
        fs::permissions(Config::configFile(), fs::perms(0600));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out,
                  "Error saving config: Cannot read " + Config::configFile().string() + ": Permission denied\n");
        EXPECT_EQ(readFile(Config::configFile()), original);
    });
}

TEST(SetLanguage, ExactCodesOnly) {
    test::TempHome home;
    const auto fr = runParlo({"set-language", "fr"});
    EXPECT_EQ(fr.status, 0);
    EXPECT_EQ(fr.out, "Language set to: French (fr)\n");
    EXPECT_EQ(savedJson()["language"], "fr");

    // Three-letter codes from the catalogue are accepted too.
    EXPECT_EQ(runParlo({"set-language", "haw"}).out, "Language set to: Hawaiian (haw)\n");

    // Case variants, unknown codes and language names are refused. The "Available" line is a
    // fixed, shortened list.
    for (const char* code : {"FR", "xx", "english"}) {
        const auto result = runParlo({"set-language", code});
        EXPECT_EQ(result.status, 1) << code;
        EXPECT_EQ(result.out, "Error: Unknown language '" + std::string(code) +
                                  "'\nAvailable: auto, en, fr, de, es, zh, ja, ko, pt, it, nl, ru, ...\n");
    }
    // The refused attempts left the earlier haw in place.
    EXPECT_EQ(savedJson()["language"], "haw");
}

// Two commands that change different fields at the same moment: neither may lose the other's change.
TEST(ConfigCommands, ConcurrentChangesAreBothKept) {
    test::TempHome home;
    const std::vector<std::pair<std::string, std::string>> changes{
        {"fr", "tiny"}, {"de", "small"}, {"ja", "medium"}, {"auto", "tiny.en"}, {"es", "large-v3"}};
    constexpr int rounds = 20;
    int lost = 0;
    // Each round resets to the defaults and then changes language and model at once. If one
    // command wrote back a whole config it had read before the other saved, one field would
    // revert. Rounds cycle the pairs: round 7 uses 7 % 5 = 2, ja and medium.
    for (int round = 0; round < rounds; ++round) {
        const auto& [language, model] = changes[static_cast<std::size_t>(round) % changes.size()];
        Config::defaultConfig().save();
        test::RunResult setLanguage, setModel;
        // The init-captures copy each string into its thread. The results are read only after both
        // joins.
        std::thread first([&, language = language] { setLanguage = runParlo({"set-language", language}); });
        std::thread second([&, model = model] { setModel = runParlo({"set-model", model}); });
        first.join();
        second.join();
        ASSERT_EQ(setLanguage.status, 0) << setLanguage.out;
        ASSERT_EQ(setModel.status, 0) << setModel.out;
        const Config saved = Config::decode(readFile(Config::configFile()));
        // Losses are counted instead of asserted per round, so one failure reports how many of the
        // 20 rounds lost a change.
        if (saved.language != language || saved.modelSize != model) ++lost;
    }
    EXPECT_EQ(lost, 0) << "a change was lost in " << lost << " of " << rounds << " rounds";
}

TEST(Status, EightAlignedLinesInTheirOrderThenTheEngineModeAndTheRoutes) {
    test::TempHome home;
    // Whether the engine line says yes depends on this machine finding the whisper binary.
    const std::string engine = Transcriber::findWhisperBinary() ? "yes" : "no";
    // The resident engine helper is built beside parlo when whisper.cpp's library is installed.
    const std::string mode = fs::exists(fs::path(PARLO_EXECUTABLE).parent_path() / "parlo-engine")
                                 ? "resident, unloads after 10 minutes idle"
                                 : "per call (parlo-engine is not installed)";
    // In a fresh home the first status writes the defaults. The expected text fixes the order and
    // the column alignment of every line.
    const auto first = runParlo({"status"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "Parlo 0.1.0\n"
                         "Config:      " + Config::configFile().string() + "\n"
                         "Hotkey:      fn\n"
                         "Model:       base.en\n"
                         "Model ready: no\n"
                         "Engine:      " + engine + "\n"
                         "Language:    English (en)\n"
                         "Toggle:      off (hold to talk)\n"
                         "Engine mode: " + mode + "\n"
                         "Hotkey route: fn through X11 grab\n"
                         "Paste route:  X11 clipboard and XTEST keys\n");
    EXPECT_TRUE(fs::exists(Config::configFile())) << "status creates the default file";

    struct Case {
        std::string file;
        std::string language;
        std::string toggle;
        std::string mode;
    };
    // "YES" for toggleMode reads as on, and 3 idle minutes show in resident mode unless the helper
    // is missing. An unknown language xx prints as "xx (xx)". 0 reads as off. engineIdleMinutes 0
    // gives per-call mode with that reason.
    const std::vector<Case> cases{
        {R"({"modelSize": "tiny", "language": "auto", "toggleMode": "YES", "engineIdleMinutes": 3})",
         "Auto-Detect (auto)", "on (press to start/stop)",
         mode == "per call (parlo-engine is not installed)" ? mode : "resident, unloads after 3 minutes idle"},
        {R"({"modelSize": "tiny", "language": "xx", "toggleMode": 0, "engineIdleMinutes": 0})", "xx (xx)",
         "off (hold to talk)", "per call (engineIdleMinutes is 0)"},
    };
    // A tiny model file makes "Model ready: yes" in both cases.
    writeFile(home.supportDir() / "models/ggml-tiny.bin", "lmgg");
    for (const auto& c : cases) {
        writeFile(Config::configFile(), c.file);
        const auto result = runParlo({"status"});
        EXPECT_NE(result.out.find("\nModel:       tiny\nModel ready: yes\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\nEngine mode: " + c.mode + "\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\nLanguage:    " + c.language + "\nToggle:      " + c.toggle + "\n"),
                  std::string::npos)
            << result.out;
    }
}

}  // namespace
}  // namespace parlo
