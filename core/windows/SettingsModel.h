#pragma once

#include "config/AccuracyLevel.h"
#include "config/Config.h"
#include "keys/HotkeyConfig.h"
#include "speech/DownloadStatusCenter.h"
#include "windows/LoginItemControlling.h"
#include "windows/MicrophoneChoice.h"
#include "ports/RouteStatus.h"
#include "windows/ObservableObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// The state behind the settings window and the welcome window. Every change made in a window is
// shown at once, written to config.json (loaded afresh, one field changed, saved) and handed to the
// running application. Nothing of the file is kept between operations, so fields written meanwhile
// by other writers survive. Main thread only; views read the getters and call the setters.
class SettingsModel : public ObservableObject, public std::enable_shared_from_this<SettingsModel> {
public:
    // What the model reaches outside itself; an empty member takes the default given.
    struct Operations {
        std::function<Config()> loadConfig;  // Config::load
        // Locked load-change-save; returns the saved record, throws when saving failed. Config::update.
        std::function<Config(const std::function<void(Config&)>&)> updateConfig;
        std::function<void(const Config&)> apply;  // no default: nothing is applied
        std::function<std::vector<MicrophoneChoice>()> listMicrophones;  // none: an empty list
        std::function<bool(const std::string& modelName)> modelIsOnThisMac;  // Transcriber::findModel
        std::shared_ptr<LoginItemControlling> loginItem;  // none: never enabled, cannot be changed
        std::shared_ptr<DownloadStatusCenter> downloadStatus;  // none: no download is ever shown
        std::function<RouteStatus()> hotkeyRoute;  // none: no route is shown
    };

    static std::shared_ptr<SettingsModel> create(Operations operations);

    // --- published properties ---
    const HotkeyConfig& shortcut() const { return shortcut_; }
    const std::optional<std::string>& shortcutProblem() const { return shortcutProblem_; }
    bool holdToTalk() const { return holdToTalk_; }
    std::optional<std::uint32_t> microphoneID() const { return microphoneID_; }
    const std::vector<MicrophoneChoice>& microphones() const { return microphones_; }
    const std::string& language() const { return language_; }
    AccuracyLevel accuracy() const { return accuracy_; }
    bool sounds() const { return sounds_; }
    bool reduceNoise() const { return reduceNoise_; }
    bool phantomFilter() const { return phantomFilter_; }
    bool startAtLogin() const { return startAtLogin_; }
    const std::optional<std::string>& loginProblem() const { return loginProblem_; }
    const std::optional<std::string>& downloadText() const { return downloadText_; }
    double downloadPercent() const { return downloadPercent_; }
    const std::optional<std::string>& downloadProblem() const { return downloadProblem_; }

    // Re-reads the file, the device list and the login state; the problems and the download
    // line stay as they are.
    void refresh();
    std::string accuracyNote(AccuracyLevel level) const;
    // How the shortcut reaches Parlo now, asked afresh; absent where the desktop does not say.
    std::optional<RouteStatus> hotkeyRoute() const {
        return ops_.hotkeyRoute ? std::optional(ops_.hotkeyRoute()) : std::nullopt;
    }

    // True when the shortcut was usable and is now the only hotkey (also when saving failed).
    bool setShortcut(const HotkeyConfig& hotkey);
    void setHoldToTalk(bool holdToTalk);
    void setMicrophone(std::optional<std::uint32_t> id);
    void setLanguage(const std::string& code);
    void setAccuracy(AccuracyLevel level);
    void setSounds(bool sounds);
    void setReduceNoise(bool reduceNoise);
    void setPhantomFilter(bool on);
    void setStartAtLogin(bool enabled);

    static std::optional<std::uint32_t> selectedMicrophone(const std::vector<MicrophoneChoice>& list,
                                                           const Config& config);

private:
    struct Private {};

public:
    SettingsModel(Private, Operations operations);

private:
    void read();
    void saveAndApply(const std::function<void(Config&)>& change);
    void receive(const DownloadStatus& status);

    Operations ops_;
    HotkeyConfig shortcut_;
    std::optional<std::string> shortcutProblem_;
    bool holdToTalk_ = true;
    std::optional<std::uint32_t> microphoneID_;
    std::vector<MicrophoneChoice> microphones_;
    std::string language_;
    AccuracyLevel accuracy_ = AccuracyLevel::fast;
    bool sounds_ = false;
    bool reduceNoise_ = false;
    bool phantomFilter_ = true;
    bool startAtLogin_ = false;
    std::optional<std::string> loginProblem_;
    std::optional<std::string> downloadText_;
    double downloadPercent_ = 0;
    std::optional<std::string> downloadProblem_;
    std::unique_ptr<DownloadStatusCenter::Observation> statusObserver_;
};

}  // namespace parlo
