/*
 * Tests SettingsModel, the settings window's state, against the real configuration file in a
 * temporary home. Harness::make writes an initial record, then builds the model from operations
 * the harness controls. These are a config update that throws when saveFails is set, an apply sink
 * that records each Config handed on, two fixed microphones, a set of models taken as present, an
 * in-memory login item and a shared download status center. Through them the tests check how
 * stored values are read, that setters rewrite only their own fields, and how refusals, failed
 * saves, login changes and download status show in the model.
 */
#include "windows/SettingsModel.h"

#include "identity/PlatformTerms.h"
#include "support/CapturedDiagnostics.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace parlo {
namespace {

// calls counts every setEnabled attempt. With fails set, the call throws before enabled changes,
// so the old state stays readable.
class MemoryLoginItem : public LoginItemControlling {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override {
        ++calls;
        if (fails) throw std::runtime_error("no");
        enabled = value;
    }
    bool enabled = false;
    bool fails = false;
    int calls = 0;
};

// The real configuration file in a temporary home; saving can be made to fail.
struct Harness {
    test::TempHome home;
    std::vector<Config> applied;
    test::CapturedDiagnostics diagnostics;
    // Device 7 has a uid and device 9 has none, which lets the microphone cases tell lookup by uid
    // from lookup by id.
    std::vector<MicrophoneChoice> devices{{7, "usb-mic", "USB Mic"}, {9, std::nullopt, "Line In"}};
    std::set<std::string> modelsPresent;
    bool saveFails = false;
    std::shared_ptr<MemoryLoginItem> login = std::make_shared<MemoryLoginItem>();
    std::shared_ptr<DownloadStatusCenter> center = std::make_shared<DownloadStatusCenter>();

    // The initial change is written to the file before create, so the model starts from what it
    // reads there.
    std::shared_ptr<SettingsModel> make(const std::function<void(Config&)>& initial = {}) {
        Config::update([&](Config& config) {
            if (initial) initial(config);
        });
        SettingsModel::Operations ops;
        // Returns the record Config::update produces; throwing instead stands for a disk that
        // cannot be written.
        ops.updateConfig = [this](const std::function<void(Config&)>& change) {
            if (saveFails) throw std::runtime_error("disk is read-only");
            return Config::update(change);
        };
        ops.apply = [this](const Config& config) { applied.push_back(config); };
        ops.listMicrophones = [this] { return devices; };
        ops.modelIsOnThisMac = [this](const std::string& name) { return modelsPresent.contains(name); };
        ops.loginItem = login;
        ops.downloadStatus = center;
        return SettingsModel::create(ops);
    }
};

TEST(SettingsModel, ReadsAccuracyAndMicrophoneFromTheFile) {
    struct Case {
        const char* name;
        std::function<void(Config&)> stored;
        AccuracyLevel accuracy;
        std::optional<std::uint32_t> microphone;
    };
    // With no model size stored, the level reads as fast. A stored uid decides alone: if found, it
    // gives that device's id; if missing, it gives none even when the stored id is listed. The id
    // counts only when there is no uid, and only if that id is listed.
    const std::vector<Case> cases = {
        {"medium is most accurate", [](Config& c) { c.modelSize = "medium"; }, AccuracyLevel::mostAccurate, {}},
        {"large-v3 is most accurate", [](Config& c) { c.modelSize = "large-v3"; }, AccuracyLevel::mostAccurate, {}},
        {"tiny.en is fast", [](Config& c) { c.modelSize = "tiny.en"; }, AccuracyLevel::fast, {}},
        {"small.en is balanced", [](Config& c) { c.modelSize = "small.en"; }, AccuracyLevel::balanced, {}},
        {"uid found", [](Config& c) { c.audioInputDeviceUID = "usb-mic"; }, AccuracyLevel::fast, 7},
        {"uid missing wins over a listed id",
         [](Config& c) {
             c.audioInputDeviceUID = "gone";
             c.audioInputDeviceID = 9;
         },
         AccuracyLevel::fast, std::nullopt},
        {"id without uid", [](Config& c) { c.audioInputDeviceID = 9; }, AccuracyLevel::fast, 9},
        {"unlisted id", [](Config& c) { c.audioInputDeviceID = 3; }, AccuracyLevel::fast, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        const auto model = h.make(c.stored);
        EXPECT_EQ(model->accuracy(), c.accuracy) << c.name;
        EXPECT_EQ(model->microphoneID(), c.microphone) << c.name;
        // Hold to talk reads as on when nothing is stored.
        EXPECT_TRUE(model->holdToTalk()) << c.name;
        EXPECT_TRUE(model->phantomFilter()) << c.name << ": on unless turned off";
    }
    Harness h;
    EXPECT_FALSE(h.make([](Config& c) { c.phantomFilter = false; })->phantomFilter());
}

// Each setter changes its own fields on disk, leaves fields written meanwhile by others, and hands
// the whole new record to the application.
TEST(SettingsModel, SettersChangeOnlyTheirFieldsAndApplyTheResult) {
    struct Case {
        const char* name;
        std::function<void(SettingsModel&)> set;
        std::function<void(const Config&)> check;
    };
    // The model size follows both accuracy and language. Balanced is "small" for German and
    // "small.en" once the language turns to English, while most accurate is the same for every
    // language. setHoldToTalk(true) writes toggleMode false. A microphone without a uid clears the
    // stored uid, and an unlisted one clears the id too.
    const std::vector<Case> cases = {
        {"balanced in German", [](SettingsModel& m) { m.setLanguage("de"); m.setAccuracy(AccuracyLevel::balanced); },
         [](const Config& c) { EXPECT_EQ(c.modelSize, "small"); EXPECT_EQ(c.language, "de"); }},
        {"then English", [](SettingsModel& m) { m.setAccuracy(AccuracyLevel::balanced); m.setLanguage("de"); m.setLanguage("en"); },
         [](const Config& c) { EXPECT_EQ(c.modelSize, "small.en"); }},
        {"most accurate for every language", [](SettingsModel& m) { m.setAccuracy(AccuracyLevel::mostAccurate); },
         [](const Config& c) { EXPECT_EQ(c.modelSize, "large-v3-turbo-q5_0"); }},
        {"toggle mode written", [](SettingsModel& m) { m.setHoldToTalk(true); },
         [](const Config& c) { EXPECT_EQ(c.toggleMode, false); }},
        {"microphone with uid", [](SettingsModel& m) { m.setMicrophone(7); },
         [](const Config& c) { EXPECT_EQ(c.audioInputDeviceID, 7u); EXPECT_EQ(c.audioInputDeviceUID, "usb-mic"); }},
        {"microphone without uid", [](SettingsModel& m) { m.setMicrophone(7); m.setMicrophone(9); },
         [](const Config& c) { EXPECT_EQ(c.audioInputDeviceID, 9u); EXPECT_EQ(c.audioInputDeviceUID, std::nullopt); }},
        {"unlisted microphone clears both", [](SettingsModel& m) { m.setMicrophone(7); m.setMicrophone(42); },
         [](const Config& c) { EXPECT_EQ(c.audioInputDeviceID, std::nullopt); EXPECT_EQ(c.audioInputDeviceUID, std::nullopt); }},
        {"sounds", [](SettingsModel& m) { m.setSounds(true); }, [](const Config& c) { EXPECT_EQ(c.soundFeedback, true); }},
        {"noise", [](SettingsModel& m) { m.setReduceNoise(true); }, [](const Config& c) { EXPECT_EQ(c.voiceProcessing, true); }},
        {"phantom filter off", [](SettingsModel& m) { m.setPhantomFilter(false); },
         [](const Config& c) { EXPECT_EQ(c.phantomFilter, false); }},
        {"shortcut replaces both hotkeys",
         [](SettingsModel& m) { EXPECT_TRUE(m.setShortcut(HotkeyConfig{96, {}})); },
         [](const Config& c) { EXPECT_EQ(c.hotkeys, (std::vector<HotkeyConfig>{HotkeyConfig{96, {}}})); }},
    };
    for (const auto& c : cases) {
        Harness h;
        const auto model = h.make([](Config& config) {
            // Two hotkeys are stored at the start, so the shortcut case can show them replaced by
            // one.
            config.hotkeys = {HotkeyConfig{96, {}}, HotkeyConfig{49, {"ctrl"}}};
            config.customDictionary = std::vector<DictionaryEntry>{{"parlo", "Parlo"}};
        });
        // Another writer changes the file after the window opened.
        Config::update([](Config& config) { config.maxRecordings = 5; });
        // To pass, each setter must change the file as it is now, so that maxRecordings 5, written
        // after make, survives.
        c.set(*model);
        const Config stored = Config::load();
        c.check(stored);
        EXPECT_EQ(stored.maxRecordings, 5) << c.name;
        EXPECT_EQ(stored.customDictionary, (std::vector<DictionaryEntry>{{"parlo", "Parlo"}})) << c.name;
        ASSERT_FALSE(h.applied.empty()) << c.name;
        // The applied record must equal what is read back from the file, not just the changed
        // fields.
        EXPECT_EQ(h.applied.back(), stored) << c.name;
    }
}

TEST(SettingsModel, ARefusedShortcutChangesNothingAndALaterOneClearsTheProblem) {
    Harness h;
    const auto model = h.make([](Config& c) { c.hotkeys = {HotkeyConfig{96, {}}}; });
    const std::string before = Config::load().hotkeySummary();
    int changes = 0;
    auto subscription = model->observe([&] { ++changes; });

    // A refused shortcut returns false and sets a problem. It keeps the old shortcut in both the
    // model and the file, applies nothing, and notifies observers once so the problem is shown.
    EXPECT_FALSE(model->setShortcut(HotkeyConfig{0, {}}));  // a bare letter
    EXPECT_TRUE(model->shortcutProblem().has_value());
    EXPECT_EQ(model->shortcut(), (HotkeyConfig{96, {}}));
    EXPECT_EQ(Config::load().hotkeySummary(), before);
    EXPECT_TRUE(h.applied.empty());
    EXPECT_EQ(changes, 1) << "the problem is shown";

    EXPECT_TRUE(model->setShortcut(HotkeyConfig{49, {"ctrl"}}));
    EXPECT_EQ(model->shortcutProblem(), std::nullopt);
    EXPECT_EQ(Config::load().hotkey(), (HotkeyConfig{49, {"ctrl"}}));
}

TEST(SettingsModel, ASaveFailureSaysSoAndStillApplies) {
    Harness h;
    const auto model = h.make();
    h.saveFails = true;
    // Each failing save prints "Could not save settings: " and the thrown message on standard
    // output, one line per setter. The changed record is still applied, so the model keeps the new
    // value while the file keeps the old.
    model->setSounds(true);
    EXPECT_TRUE(model->setShortcut(HotkeyConfig{49, {"ctrl"}}));
    EXPECT_EQ(h.diagnostics.standardOutput(), (std::vector<std::string>{"Could not save settings: disk is read-only",
                                                 "Could not save settings: disk is read-only"}));
    ASSERT_EQ(h.applied.size(), 2u);
    EXPECT_EQ(h.applied[0].soundFeedback, true);
    EXPECT_EQ(h.applied[1].hotkey(), (HotkeyConfig{49, {"ctrl"}}));
    EXPECT_TRUE(model->sounds()) << "not rolled back";
    // The file's value is compared with an optional holding true, so either an unset or a false
    // stored value passes.
    EXPECT_NE(Config::load().soundFeedback, std::optional<bool>(true)) << "the file is unchanged";
}

TEST(SettingsModel, StartAtLoginShowsWhatTheDesktopDid) {
    Harness h;
    const auto model = h.make();
    model->setStartAtLogin(true);
    EXPECT_TRUE(model->startAtLogin());
    EXPECT_EQ(model->loginProblem(), std::nullopt);

    h.login->fails = true;
    model->setStartAtLogin(false);
    // startAtLogin reads the login item back, so after the thrown error it still shows the enabled
    // state, and loginProblem holds the platform's wording.
    EXPECT_TRUE(model->startAtLogin()) << "read back, not what was asked";
    EXPECT_EQ(model->loginProblem(), PlatformTerms::current().loginProblem);
    EXPECT_TRUE(h.applied.empty()) << "the configuration is not involved";
}

TEST(SettingsModel, DownloadBroadcastAndAccuracyNote) {
    Harness h;
    auto model = h.make([](Config& c) { c.modelSize = "small"; c.language = "de"; });
    // Progress sets the text and percent. A failure clears them to none and 0 and keeps its
    // message as the problem. The problem then stays through a cleared status and goes at the next
    // progress line or another accuracy choice.
    h.center->post(DownloadStatus::progress("Downloading the speech model… 40%", 40));
    EXPECT_EQ(model->downloadText(), "Downloading the speech model… 40%");
    EXPECT_EQ(model->downloadPercent(), 40);

    h.center->post(DownloadStatus::failed("The download failed"));
    EXPECT_EQ(model->downloadText(), std::nullopt);
    EXPECT_EQ(model->downloadPercent(), 0);
    EXPECT_EQ(model->downloadProblem(), "The download failed");
    h.center->post(DownloadStatus::cleared());
    EXPECT_EQ(model->downloadProblem(), "The download failed") << "nothing under text leaves it";
    h.center->post(DownloadStatus::progress("Downloading the speech model… 1%", 1));
    EXPECT_EQ(model->downloadProblem(), std::nullopt) << "a fresh status line clears it";
    h.center->post(DownloadStatus::failed("Again"));
    model->setAccuracy(AccuracyLevel::fast);
    EXPECT_EQ(model->downloadProblem(), std::nullopt) << "another choice clears it";

    h.modelsPresent = {"small"};
    // With German stored, balanced means the model "small", which modelsPresent lists, so its note
    // says it is already here; the other levels name a download.
    EXPECT_EQ(model->accuracyNote(AccuracyLevel::balanced), PlatformTerms::current().alreadyOnThisComputer);
    EXPECT_EQ(model->accuracyNote(AccuracyLevel::mostAccurate), "Downloads 547 MB the first time you pick it.");
    EXPECT_EQ(model->accuracyNote(AccuracyLevel::fast), "Downloads 142 MB the first time you pick it.");

    // A closed window's model no longer listens.
    std::weak_ptr<SettingsModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    h.center->post(DownloadStatus::progress("x", 1));
}

}  // namespace
}  // namespace parlo
