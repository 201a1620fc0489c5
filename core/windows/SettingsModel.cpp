/*
 * Keeps the state behind the settings and welcome windows in step with config.json and the running
 * application. create builds the model, fills any empty Operations member with its default, reads
 * the file once, and subscribes to download status through a weak pointer. Each setter except
 * setStartAtLogin updates its own field, then saveAndApply publishes it, saves that one field
 * through updateConfig and hands the saved record to apply. setShortcut and setStartAtLogin can
 * instead set a problem line. refresh re-reads the file, the device list and the login state.
 */
#include "windows/SettingsModel.h"
#include "text/Diagnostics.h"

#include "identity/PlatformTerms.h"
#include "keys/ShortcutValidator.h"
#include "speech/Transcriber.h"

#include <cstdio>
#include <exception>

namespace parlo {

std::shared_ptr<SettingsModel> SettingsModel::create(Operations operations) {
    // Private is a private tag, so only members can name it, yet the constructor must be public
    // for make_shared. The model has to exist as a shared_ptr before the weak capture below.
    auto model = std::make_shared<SettingsModel>(Private{}, std::move(operations));
    if (model->ops_.downloadStatus) {
        // The returned observation is kept in statusObserver_, whose lifetime is the model's.
        model->statusObserver_ = model->ops_.downloadStatus->addObserver(
            [weak = std::weak_ptr<SettingsModel>(model)](const DownloadStatus& status) {
                // A status that arrives after the model is gone finds the weak pointer expired and
                // is dropped.
                if (auto self = weak.lock()) self->receive(status);
            });
    }
    return model;
}

SettingsModel::SettingsModel(Private, Operations operations) : ops_(std::move(operations)) {
    if (!ops_.loadConfig) ops_.loadConfig = [] { return Config::load(); };
    if (!ops_.updateConfig) ops_.updateConfig = [](const std::function<void(Config&)>& change) {
        return Config::update(change);
    };
    if (!ops_.modelIsOnThisMac) ops_.modelIsOnThisMac = [](const std::string& name) {
        return Transcriber::findModel(name).has_value();
    };
    // Fills every published field before create returns, so the getters show the file from the
    // start.
    read();
}

void SettingsModel::read() {
    const Config config = ops_.loadConfig();
    // Without listMicrophones the list is empty, so selectedMicrophone finds nothing and
    // microphoneID_ stays absent.
    std::vector<MicrophoneChoice> list = ops_.listMicrophones ? ops_.listMicrophones() : std::vector<MicrophoneChoice>{};
    shortcut_ = config.hotkey();
    // The file stores toggle mode and the window shows its opposite. An absent toggleMode counts
    // as false, so hold-to-talk is on.
    holdToTalk_ = !config.toggleMode.value_or(false);
    // The list is searched before it is moved into microphones_; swapping these two lines would
    // search an emptied vector.
    microphoneID_ = selectedMicrophone(list, config);
    microphones_ = std::move(list);
    language_ = config.language;
    accuracy_ = AccuracyLevel::fromModelSize(config.modelSize);
    sounds_ = config.isSoundFeedbackEnabled();
    reduceNoise_ = config.isVoiceProcessingEnabled();
    phantomFilter_ = config.filtersPhantomText();
    // Without a login item service the switch shows off.
    startAtLogin_ = ops_.loginItem && ops_.loginItem->isEnabled();
}

void SettingsModel::refresh() {
    read();
    publish();
}

std::optional<std::uint32_t> SettingsModel::selectedMicrophone(const std::vector<MicrophoneChoice>& list,
                                                              const Config& config) {
    // The persistent identifier wins: device ids are handed out afresh when devices come and go.
    if (config.audioInputDeviceUID) {
        for (const auto& choice : list)
            if (choice.uid && *choice.uid == *config.audioInputDeviceUID) return choice.id;
        // A stored UID that matches no listed device selects nothing, even when the stored id
        // matches a device, because that id may now belong to another device.
        return std::nullopt;
    }
    // Only a config without a UID falls back to the numeric id.
    if (config.audioInputDeviceID)
        for (const auto& choice : list)
            if (choice.id == *config.audioInputDeviceID) return choice.id;
    return std::nullopt;
}

std::string SettingsModel::accuracyNote(AccuracyLevel level) const {
    // The model name depends on both the level and the current language, so the note can change
    // with the language.
    if (ops_.modelIsOnThisMac(std::string(level.model(language_))))
        return PlatformTerms::current().alreadyOnThisComputer;
    return "Downloads " + std::string(level.downloadSize()) + " the first time you pick it.";
}

void SettingsModel::saveAndApply(const std::function<void(Config&)>& change) {
    // Publishes before saving, so the window shows the new value whatever the save does.
    publish();
    Config config;
    try {
        config = ops_.updateConfig(change);
    } catch (const std::exception& error) {
        Diagnostics::printLine(std::string("Could not save settings: ") + error.what());
        // The running application still follows the window.
        config = ops_.loadConfig();
        // The same change is made to a fresh load, so apply receives the value the window shows
        // even though the file lacks it.
        change(config);
    }
    if (ops_.apply) ops_.apply(config);
}

bool SettingsModel::setShortcut(const HotkeyConfig& hotkey) {
    const ShortcutValidator::Decision decision = ShortcutValidator::check(hotkey);
    // An unusable shortcut leaves shortcut_ and the file untouched. It only publishes the reason
    // and returns false.
    if (!decision.isUsable()) {
        shortcutProblem_ = decision.reason();
        publish();
        return false;
    }
    shortcutProblem_.reset();
    shortcut_ = hotkey;
    saveAndApply([&hotkey](Config& config) { config.setHotkey(hotkey); });
    return true;
}

void SettingsModel::setHoldToTalk(bool holdToTalk) {
    holdToTalk_ = holdToTalk;
    saveAndApply([holdToTalk](Config& config) { config.toggleMode = !holdToTalk; });
}

void SettingsModel::setMicrophone(std::optional<std::uint32_t> id) {
    microphoneID_ = id;
    std::optional<MicrophoneChoice> chosen;
    if (id)
        for (const auto& choice : microphones_)
            if (choice.id == *id) chosen = choice;
    // An id that is absent or not in the current list leaves chosen empty, and both stored fields
    // are cleared.
    saveAndApply([&chosen](Config& config) {
        config.audioInputDeviceID = chosen ? std::optional<std::uint32_t>(chosen->id) : std::nullopt;
        config.audioInputDeviceUID = chosen ? chosen->uid : std::nullopt;
    });
}

void SettingsModel::setLanguage(const std::string& code) {
    language_ = code;
    // The current accuracy level picks the model for the new language, and language and model are
    // saved together.
    const std::string model(accuracy_.model(code));
    saveAndApply([&code, &model](Config& config) {
        config.language = code;
        config.modelSize = model;
    });
}

void SettingsModel::setAccuracy(AccuracyLevel level) {
    accuracy_ = level;
    // Picking another level drops any problem left from an earlier download.
    downloadProblem_.reset();
    const std::string model(level.model(language_));
    saveAndApply([&model](Config& config) { config.modelSize = model; });
}

void SettingsModel::setSounds(bool sounds) {
    sounds_ = sounds;
    saveAndApply([sounds](Config& config) { config.soundFeedback = sounds; });
}

void SettingsModel::setPhantomFilter(bool on) {
    phantomFilter_ = on;
    saveAndApply([on](Config& config) { config.phantomFilter = on; });
}

void SettingsModel::setReduceNoise(bool reduceNoise) {
    reduceNoise_ = reduceNoise;
    saveAndApply([reduceNoise](Config& config) { config.voiceProcessing = reduceNoise; });
}

void SettingsModel::setStartAtLogin(bool enabled) {
    try {
        // A missing service is treated like a failed switch, so it gets the same loginProblem
        // text. Nothing here is written to config.json.
        if (!ops_.loginItem) throw std::runtime_error("no login item service");
        ops_.loginItem->setEnabled(enabled);
        loginProblem_.reset();
    } catch (const std::exception&) {
        loginProblem_ = PlatformTerms::current().loginProblem;
    }
    // What the desktop really did, not what was asked.
    startAtLogin_ = ops_.loginItem && ops_.loginItem->isEnabled();
    publish();
}

void SettingsModel::receive(const DownloadStatus& status) {
    downloadText_ = status.text;
    // An absent percent shows as 0.
    downloadPercent_ = status.percent.value_or(0);
    // A problem stays until a status with text but no problem arrives. A status with neither
    // leaves it as it was.
    if (status.problem) downloadProblem_ = status.problem;
    else if (status.text) downloadProblem_.reset();  // a fresh status line clears an old problem
    publish();
}

}  // namespace parlo
