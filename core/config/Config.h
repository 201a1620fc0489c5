#pragma once

#include "config/DictionaryEntry.h"
#include "config/HotkeyConfig.h"
#include "config/LanguageOption.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// The persisted configuration record. Plain value; every writer loads, changes one field and saves.
// Optional switches that the file reads leniently (FlexBool) are plain std::optional<bool> in memory.
struct Config {
    std::vector<HotkeyConfig> hotkeys{HotkeyConfig{}};
    std::optional<std::string> modelPath;
    std::string modelSize = "base.en";
    std::string language = "en";
    std::optional<std::string> whisperPrompt;
    std::optional<bool> voiceActivityDetection;
    std::optional<double> vadThreshold;
    std::optional<bool> spokenPunctuation;
    std::optional<std::int64_t> maxRecordings;
    std::optional<bool> toggleMode;
    std::optional<bool> soundFeedback;
    std::optional<bool> voiceProcessing;
    std::optional<std::vector<DictionaryEntry>> customDictionary;
    std::optional<std::uint32_t> audioInputDeviceID;
    std::optional<std::string> audioInputDeviceUID;

    // --- locations ---
    static std::filesystem::path configDir();   // the support directory
    static std::filesystem::path configFile();  // configDir() / "config.json"

    // --- file ---
    static Config defaultConfig();
    static constexpr std::int64_t defaultMaxRecordings = 0;
    static Config load();  // never fails; warnings go to standard error
    void save() const;     // throws std::system_error (or ConfigError) on failure
    static Config decode(std::string_view bytes);  // throws ConfigDecodeError
    static std::vector<HotkeyConfig> deduplicateHotkeys(const std::vector<HotkeyConfig>& list);

    // --- hotkey convenience ---
    const HotkeyConfig& hotkey() const;
    void setHotkey(const HotkeyConfig& hotkey);

    // --- derived values ---
    bool isVADEnabled() const;
    double effectiveVADThreshold() const;
    bool isSoundFeedbackEnabled() const;
    bool isVoiceProcessingEnabled() const;
    static std::int64_t effectiveMaxRecordings(std::optional<std::int64_t> value);
    std::string hotkeySummary() const;

    // --- catalogues ---
    static const std::vector<std::string>& supportedModels();
    static const std::vector<LanguageOption>& supportedLanguages();
    static const std::map<std::string, std::string>& modelAliases();
    static std::string resolveModelAlias(const std::string& name);
    static bool isEnglishOnlyModel(std::string_view name);

    friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace parlo
