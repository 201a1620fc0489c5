#pragma once

#include "config/DictionaryEntry.h"
#include "keys/HotkeyConfig.h"
#include "config/LanguageOption.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// The persisted configuration record. Plain value; every writer changes the file through update(),
// which loads, changes and saves under a lock shared by all processes.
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
    // Minutes the resident speech engine keeps the model loaded after a dictation; 0: per call only.
    std::optional<std::int64_t> engineIdleMinutes;
    // "full" (absent): the engine encodes a whole 30 s window for every take; "fit": a window
    // sized to the take, faster for short takes at some risk to accuracy.
    std::optional<std::string> engineAudioContext;
    // true: a take is transcribed in parts cut at its pauses while it is still being spoken, so
    // only the last part is left at the release. Absent: false.
    std::optional<bool> segmentedTranscription;
    // Absent or true: a take without speech never reaches the engine, and a take with little
    // speech whose whole text is a phrase the engine is known to invent is not pasted.
    std::optional<bool> phantomFilter;

    // --- locations ---
    static std::filesystem::path configDir();   // the support directory (AppIdentity)
    static std::filesystem::path configFile();  // configDir() / "config.json"

    // --- file ---
    static Config defaultConfig();
    static constexpr std::int64_t defaultMaxRecordings = 0;
    static constexpr std::int64_t defaultEngineIdleMinutes = 10;
    // Larger files are treated as undecodable rather than read into memory.
    static constexpr std::size_t maxFileSize = std::size_t{8} << 20;

    // Never fails. A missing file is created with the defaults; an unreadable one gives the defaults
    // silently; an undecodable one gives the defaults and one "Warning: " line on standard error.
    static Config load();
    // Replaces config.json atomically (see AtomicFile). When the file being replaced does not decode,
    // its bytes are first kept in brokenFileBackup(); an existing file that cannot be read is never
    // replaced. Throws std::system_error.
    void save() const;
    // The one way to change the stored configuration: load, apply `change`, save, all under an
    // exclusive lock beside config.json, so that concurrent writers (other processes, other threads)
    // never lose each other's changes. Blocks while another writer holds the lock. Returns the saved
    // record. Throws std::system_error as save() does (and whatever `change` throws), with the lock
    // released. `change` may call load() but must not call update().
    static Config update(const std::function<void(Config&)>& change);
    // Reading rules plus the alias rewrite of modelSize; writes nothing. Throws ConfigDecodeError.
    static Config decode(std::string_view bytes);
    static std::vector<HotkeyConfig> deduplicateHotkeys(const std::vector<HotkeyConfig>& list);
    // Where the next save keeps undecodable bytes: beside the real file (links followed), named
    // config.json.broken, or .broken-2, -3... when an older backup with other bytes is in the way.
    static std::filesystem::path brokenFileBackup(std::string_view bytes);

    // --- hotkey convenience ---
    // The first hotkey; the default hotkey if a caller emptied the list.
    const HotkeyConfig& hotkey() const;
    // Replaces the whole list by this one hotkey.
    void setHotkey(const HotkeyConfig& hotkey);

    // --- derived values ---
    bool isVADEnabled() const;
    double effectiveVADThreshold() const;
    bool isSoundFeedbackEnabled() const;
    bool isVoiceProcessingEnabled() const;
    static std::int64_t effectiveMaxRecordings(std::optional<std::int64_t> value);
    // Absent: the default; below 0 counts as 0.
    std::int64_t effectiveEngineIdleMinutes() const;
    bool fitsEngineAudioContext() const { return engineAudioContext == "fit"; }
    bool transcribesInParts() const { return segmentedTranscription.value_or(false); }
    bool filtersPhantomText() const { return phantomFilter.value_or(true); }
    std::string hotkeySummary() const;

    // --- catalogues ---
    static const std::vector<std::string>& supportedModels();
    static const std::vector<LanguageOption>& supportedLanguages();
    static const std::map<std::string, std::string>& modelAliases();
    static std::string resolveModelAlias(const std::string& name);
    static bool isEnglishOnlyModel(std::string_view name);
    // Name of the first catalogue entry with exactly this code.
    static std::optional<std::string> languageName(std::string_view code);

    friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace parlo
