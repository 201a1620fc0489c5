/*
 * Exercises Config::load, save and update against real files in a temporary home from
 * test::TempHome, checking both the bytes written and what later loads return. load does not throw
 * in any case here. An unreadable or undecodable file yields the defaults, sometimes with a
 * one-line warning on standard error, and the next save first copies undecodable bytes to a
 * .broken backup. save pretty-prints members in a fixed order and writes through symlinks while
 * keeping the target's mode and owner. It refuses to replace a directory or a file it could not
 * read. update runs load, the change and save as one step so concurrent callers do not lose each
 * other's changes.
 */
#include "config/Config.h"

#include "support/CapturedDiagnostics.h"
#include "support/Files.h"
#include "support/OrdinaryUser.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test::readFile;
using test::writeFile;

// Reads a named fixture from the directory the build passes in as PARLO_CONFIG_FIXTURES.
std::string fixture(const std::string& name) { return readFile(fs::path(PARLO_CONFIG_FIXTURES) / name); }

// Uses lstat, so a symlink reports its own mode. Masking with 07777 keeps the permission, setuid,
// setgid and sticky bits and drops the file type.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sorted so comparisons do not depend on directory iteration order. Used to prove that no stray
// temporary, lock or backup files remain.
std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs load() and returns what it wrote to standard error.
std::string loadCapturingWarnings(Config& out) {
    test::CapturedDiagnostics diagnostics;
    out = Config::load();
    std::string written;
    // Captured lines are joined with newlines, so an empty result means load printed nothing to
    // standard error.
    for (const std::string& line : diagnostics.standardError()) written += line + "\n";
    return written;
}

// A first load with no directory writes the defaults and creates the support directory with mode
// 0700. Only the config file and its .lock companion appear there.
TEST(ConfigFile, FirstLoadCreatesAPrivateDirectoryAndTheDefaults) {
    test::TempHome home;
    ASSERT_FALSE(fs::exists(home.supportDir()));
    Config loaded;
    EXPECT_EQ(loadCapturingWarnings(loaded), "");
    EXPECT_EQ(loaded, Config::defaultConfig());
    EXPECT_EQ(modeOf(home.supportDir()), 0700u);
    EXPECT_EQ(Config::decode(readFile(Config::configFile())), Config::defaultConfig());
    EXPECT_EQ(entriesOf(home.supportDir()), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

// Only set members are written, in a fixed order: hotkeys first, then hotkey mirroring its first
// entry, whatever order the fields were assigned in. An empty dictionary is written as an empty
// array.
TEST(ConfigFile, WritingRules) {
    test::TempHome home;
    Config config;
    config.hotkeys = {{49, {"ctrl"}}, {63, {}}};
    config.modelSize = "small";
    config.language = "fr";
    config.maxRecordings = 7;
    config.toggleMode = true;
    config.customDictionary = std::vector<DictionaryEntry>{};
    config.audioInputDeviceID = 4000000000u;
    config.save();

    const std::string text = readFile(Config::configFile());
    // Pretty printing is detected by a newline followed by a two-space indent before the first
    // member.
    EXPECT_NE(text.find("\n  \"hotkeys\""), std::string::npos) << "not pretty-printed:\n" << text;
    const Json json = Json::parse(text);
    std::vector<std::string> members;
    for (const auto& [key, value] : json.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"hotkeys", "hotkey", "modelSize", "language", "maxRecordings",
                                                 "toggleMode", "customDictionary", "audioInputDeviceID"}));
    EXPECT_EQ(json["hotkey"], json["hotkeys"][0]);
    EXPECT_EQ(json["customDictionary"], Json::array());
    EXPECT_EQ(json["toggleMode"], true);
    EXPECT_EQ(Config::load(), config);

    // Every field survives a round trip, and "hotkey" follows the new first hotkey.
    config.hotkeys = {{96, {"cmd", "shift"}}};
    config.modelPath = "/models/ggml-custom.bin";
    // Non-ASCII text, embedded quotes and a newline check that string escaping survives the round
    // trip.
    config.whisperPrompt = "Grüße, \"quoted\"\n";
    config.voiceActivityDetection = true;
    config.vadThreshold = 0.35;
    config.spokenPunctuation = false;
    config.soundFeedback = true;
    config.voiceProcessing = false;
    config.customDictionary = std::vector<DictionaryEntry>{{"parlo", "Parlo"}, {"k8s", "Kubernetes"}};
    config.audioInputDeviceUID = "alsa_input.pci-0000_00_1f.3.analog-stereo";
    config.save();
    EXPECT_EQ(Config::load(), config);
    EXPECT_EQ(Json::parse(readFile(Config::configFile()))["hotkey"], Json::parse(R"({"keyCode":96,"modifiers":["cmd","shift"]})"));

    config.customDictionary.reset();
    config.save();
    // Resetting the optional removes the member entirely rather than writing null.
    EXPECT_FALSE(Json::parse(readFile(Config::configFile())).contains("customDictionary"));
}

// With the list cleared, save still writes a hotkey member holding the default key. The next load
// reads back a single default-constructed HotkeyConfig.
TEST(ConfigFile, EmptiedHotkeyListIsNeverWrittenWithoutAHotkey) {
    test::TempHome home;
    Config config;
    config.hotkeys.clear();
    config.save();
    const Json json = Json::parse(readFile(Config::configFile()));
    EXPECT_EQ(json["hotkey"], Json::parse(R"({"keyCode":63,"modifiers":[]})"));
    EXPECT_EQ(Config::load().hotkeys, std::vector<HotkeyConfig>{HotkeyConfig{}});
}

// A file holding only the older single hotkey is understood, and loading it leaves its bytes
// alone. The next save adds the hotkeys list and drops unknown members such as theme.
TEST(ConfigFile, LegacyFileIsReadAsWrittenAndUpgradedByTheNextSave) {
    test::TempHome home;
    const std::string legacy = fixture("legacy-hotkey.json");
    writeFile(Config::configFile(), legacy);

    Config config = Config::load();
    EXPECT_EQ(config.hotkeys, (std::vector<HotkeyConfig>{{49, {"ctrl"}}}));
    EXPECT_EQ(config.toggleMode, true);
    EXPECT_EQ(config.language, "de");
    EXPECT_EQ(readFile(Config::configFile()), legacy) << "a clean load must not write";

    config.save();
    const Json json = Json::parse(readFile(Config::configFile()));
    EXPECT_EQ(json["hotkeys"], Json::parse(R"([{"keyCode":49,"modifiers":["ctrl"]}])"));
    EXPECT_FALSE(json.contains("theme"));
    EXPECT_EQ(json["toggleMode"], true);
}

// Unlike a clean load, a load that resolves a model alias rewrites the file at once, so it
// afterwards holds large-v3. The language member is checked to show it is written out too.
TEST(ConfigFile, AliasedModelIsRewrittenOnLoad) {
    test::TempHome home;
    writeFile(Config::configFile(), fixture("aliased-model.json"));
    EXPECT_EQ(Config::load().modelSize, "large-v3");
    const Json json = Json::parse(readFile(Config::configFile()));
    EXPECT_EQ(json["modelSize"], "large-v3");
    EXPECT_EQ(json["language"], "auto");
}

// A parse failure leaves the file untouched during load. The warning names the path, the reason
// and the backup name the next save will use. That save copies the bad bytes to the backup before
// writing, so nothing typed is lost.
TEST(ConfigFile, UndecodableFileWarnsAndItsBytesSurviveTheNextSave) {
    test::TempHome home;
    const fs::path file = Config::configFile();
    const std::string typo = fixture("trailing-comma.json");
    writeFile(file, typo);

    Config config;
    const std::string warning = loadCapturingWarnings(config);
    EXPECT_EQ(config, Config::defaultConfig());
    const std::string prefix = "Warning: unable to parse " + file.string() + ": not valid JSON";
    EXPECT_EQ(warning.substr(0, prefix.size()), prefix) << warning;
    EXPECT_TRUE(warning.ends_with(" (the next save keeps a copy of this file as " + file.string() + ".broken)\n"))
        << warning;
    EXPECT_EQ(readFile(file), typo) << "loading must not touch the file";
    EXPECT_FALSE(fs::exists(file.string() + ".broken"));

    config.modelSize = "base";
    config.save();
    EXPECT_EQ(readFile(file.string() + ".broken"), typo);
    EXPECT_EQ(Config::load().modelSize, "base");

    // A second, different broken edit gets its own backup; the same bytes again are not copied twice.
    const std::string otherTypo = R"({"modelSize": "base.en", "language": })";
    writeFile(file, otherTypo);
    // The warning predicts the next free suffix, which here is .broken-2 because .broken already
    // holds different bytes.
    EXPECT_TRUE(loadCapturingWarnings(config).ends_with("as " + file.string() + ".broken-2)\n"));
    config.save();
    EXPECT_EQ(readFile(file.string() + ".broken"), typo);
    EXPECT_EQ(readFile(file.string() + ".broken-2"), otherTypo);
    writeFile(file, typo);
    EXPECT_TRUE(loadCapturingWarnings(config).ends_with("as " + file.string() + ".broken)\n"));
    config.save();
    // The listing shows that reloading the first typo reused .broken instead of creating a third
    // backup.
    EXPECT_EQ(entriesOf(home.supportDir()),
              (std::vector<std::string>{"config.json", "config.json.broken", "config.json.broken-2"}));
}

// Each case runs in a fresh home. The extreme inputs are deep nesting, invalid UTF-8, a key code
// beyond any integer type, a file over 8 MB and an embedded NUL. Each must give the defaults and a
// warning under 1000 bytes that names the reason. The file must keep its original size until save
// copies it whole to .broken.
TEST(ConfigFile, HostileFilesGiveTheWarningAndTheDefaults) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const std::string depth(200000, '[');
    const std::vector<Case> cases{
        {"nested 200,000 levels", "{\"modelSize\": " + depth + std::string(200000, ']') + "}", "nested more than"},
        {"unclosed nesting", depth, "nested more than"},
        {"invalid UTF-8", "{\"modelSize\": \"base\xff\xfe\", \"language\": \"en\"}", "not valid JSON"},
        {"key code beyond every integer type",
         R"({"hotkey": {"keyCode": 123456789012345678901234567890, "modifiers": []}, "modelSize": "base", "language": "en"})",
         "hotkey.keyCode"},
        {"50 MB file", "{\"modelSize\": \"base\", \"language\": \"en\"" + std::string(50u << 20, ' ') + "}",
         "larger than 8 MB"},
        {"NUL byte", std::string("{\"modelSize\": \"base") + '\0' + "\", \"language\": \"en\"}", "not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        writeFile(Config::configFile(), c.bytes);
        Config config;
        const std::string warning = loadCapturingWarnings(config);
        EXPECT_EQ(config, Config::defaultConfig());
        EXPECT_TRUE(warning.starts_with("Warning: unable to parse ")) << warning.substr(0, 300);
        EXPECT_NE(warning.find(c.reason), std::string::npos) << warning.substr(0, 300);
        EXPECT_LT(warning.size(), 1000u) << "the warning must not echo the file";
        EXPECT_EQ(fs::file_size(Config::configFile()), c.bytes.size());

        config.save();  // and nothing of it is lost
        EXPECT_EQ(fs::file_size(Config::configFile().string() + ".broken"), c.bytes.size());
    }
}

// A FIFO at the config path must read as the defaults without blocking. A directory there is read
// as absent with no warning. save then throws a system_error naming the path with the system error
// text.
TEST(ConfigFile, SomethingOtherThanAFileIsNeitherReadNorReplaced) {
    test::TempHome home;
    const fs::path file = Config::configFile();
    fs::create_directories(home.supportDir());

    // A FIFO must not block the reader until some writer appears.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(Config::load(), Config::defaultConfig());
    fs::remove(file);

    fs::create_directories(file);
    Config config;
    EXPECT_EQ(loadCapturingWarnings(config), "");
    EXPECT_EQ(config, Config::defaultConfig());
    EXPECT_TRUE(fs::is_directory(file));
    try {
        config.save();
        FAIL() << "saved over a directory";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write " + file.string() + ": Is a directory");
    }
}

// The config path is a relative symlink into another directory. save must keep the link and write
// into its target with the target's 0640 mode. When run as root, it must also keep the target's
// owner and group. No temporary file may remain in either directory.
TEST(ConfigFile, SaveReplacesALinksTargetAndKeepsLinkAndMode) {
    test::TempHome home;
    const fs::path real = home.path() / "dotfiles/parlo.json";
    writeFile(real, fixture("two-hotkeys.json"));
    fs::permissions(real, fs::perms(0640));
    // Changing ownership needs root, so the ownership checks run only with an effective user ID of
    // 0.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);  // someone else's file
    }
    fs::create_directories(home.supportDir());
    // The target resolves from the Parlo directory, so three levels up reaches the temporary home
    // where dotfiles lives.
    fs::create_symlink("../../../dotfiles/parlo.json", Config::configFile());

    Config config = Config::load();
    EXPECT_EQ(config.hotkeys, (std::vector<HotkeyConfig>{{63, {}}, {49, {"ctrl"}}}));
    EXPECT_EQ(config.toggleMode, true);
    config.language = "ja";
    config.save();

    EXPECT_TRUE(fs::is_symlink(Config::configFile()));
    EXPECT_EQ(modeOf(real), 0640u);
    if (superuser) {
        struct stat info {};
        ASSERT_EQ(::stat(real.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(Config::decode(readFile(real)).language, "ja");
    EXPECT_EQ(entriesOf(home.supportDir()), std::vector<std::string>{"config.json"});
    EXPECT_EQ(entriesOf(real.parent_path()), std::vector<std::string>{"parlo.json"}) << "temporary file left behind";
}

// When the link points at a file that does not exist, load writes the defaults into the target and
// the link itself is kept.
TEST(ConfigFile, DanglingLinkGetsItsTargetCreated) {
    test::TempHome home;
    const fs::path real = home.path() / "elsewhere.json";
    fs::create_directories(home.supportDir());
    fs::create_symlink(real, Config::configFile());
    EXPECT_EQ(Config::load(), Config::defaultConfig());
    EXPECT_TRUE(fs::is_symlink(Config::configFile()));
    EXPECT_EQ(Config::decode(readFile(real)), Config::defaultConfig());
}

// A regular file where the .local/share directory should be makes save throw a system_error whose
// text includes the home path. load still returns the defaults.
TEST(ConfigFile, SaveFailuresNameTheFile) {
    test::TempHome home;
    writeFile(home.path() / ".local/share", "not a directory");
    try {
        Config::defaultConfig().save();
        FAIL() << "saved";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(home.path().string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(Config::load(), Config::defaultConfig()) << "load never fails";
}

// A read-only file is loaded normally, but save throws and leaves it byte for byte as it was.
TEST(ConfigFile, PermissionsOfTheUserAreHonoured) {
    test::TempHome home;
    const fs::path file = Config::configFile();
    const std::string original = fixture("two-hotkeys.json");
    writeFile(file, original);

    test::asOrdinaryUser(home, [&] {
        fs::permissions(file, fs::perms(0444));
        Config config = Config::load();
        EXPECT_EQ(config.toggleMode, true);
        EXPECT_THROW(config.save(), std::system_error);
        EXPECT_EQ(readFile(file), original) << "a read-only file stays as it is";

        // Write-only or no access at all: the contents were never seen, so nothing may replace them.
        for (const auto mode : {fs::perms(0200), fs::perms(0)}) {
            fs::permissions(file, mode);
            // Load prints nothing for a file it cannot read and returns the defaults. Both save
            // and update still refuse, and save names the path with Permission denied.
            EXPECT_EQ(loadCapturingWarnings(config), "");
            EXPECT_EQ(config, Config::defaultConfig());
            config.language = "fr";
            try {
                config.save();
                ADD_FAILURE() << "replaced an unreadable file";
            } catch (const std::system_error& error) {
                EXPECT_EQ(std::string(error.what()), "Cannot read " + file.string() + ": Permission denied");
            }
            EXPECT_THROW(Config::update([](Config& c) { c.modelSize = "tiny"; }), std::system_error);
            // Read access is restored only so the test can confirm that the contents were never
            // replaced.
            fs::permissions(file, fs::perms(0600));
            EXPECT_EQ(readFile(file), original) << "an unreadable file is not written";
        }
    });
}

// Every update loads, changes and saves while holding the lock, so changes made at the same time by
// several threads (each with its own lock descriptor, as separate processes have) all arrive. A
// change may load the configuration itself without waiting for its own lock.
TEST(ConfigFile, ConcurrentUpdatesAllArrive) {
    test::TempHome home;
    constexpr int threads = 8;
    constexpr int updatesEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < updatesEach; ++i)
                Config::update([](Config& config) {
                    // The nested load sees the same value update handed to the change, so it reads
                    // the current file rather than a stale one.
                    EXPECT_EQ(Config::load().maxRecordings, config.maxRecordings);
                    config.maxRecordings = config.maxRecordings.value_or(0) + 1;
                });
        });
    for (auto& writer : writers) writer.join();
    // 8 threads times 25 updates gives 200 only if no increment was lost to an overlapping load
    // and save.
    EXPECT_EQ(Config::load().maxRecordings, threads * updatesEach);
}

// update returns the record it saved. If the change throws, the exception propagates and nothing
// is written.
TEST(ConfigFile, UpdateReturnsWhatItSavedAndAFailedChangeSavesNothing) {
    test::TempHome home;
    const Config saved = Config::update([](Config& config) { config.language = "de"; });
    EXPECT_EQ(saved.language, "de");
    EXPECT_EQ(Config::decode(readFile(Config::configFile())), saved);

    EXPECT_THROW(Config::update([](Config& config) {
                     config.language = "fr";
                     throw std::runtime_error("changed my mind");
                 }),
                 std::runtime_error);
    EXPECT_EQ(Config::load().language, "de");
    // The lock was released on the way out: the next update does not wait.
    EXPECT_EQ(Config::update([](Config& config) { config.modelSize = "tiny"; }).language, "de");
}

}  // namespace
}  // namespace parlo
