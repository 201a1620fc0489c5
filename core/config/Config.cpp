#include "config/Config.h"

#include "identity/AppIdentity.h"
#include "config/AtomicFile.h"
#include "config/ConfigCodec.h"
#include "config/ConfigDecodeError.h"
#include "keys/KeyCodes.h"
#include "text/Diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace parlo {

namespace {

enum class ReadOutcome { bytes, missing, unreadable, notRegular, tooLarge };

struct FileRead {
    ReadOutcome outcome;
    std::string bytes;
    int error = 0;  // errno of an unreadable file
};

// Non-blocking open and a regular-file check keep a FIFO or device named config.json from hanging
// the reader; the size cap keeps a runaway file from filling memory.
FileRead readFile(const std::filesystem::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable, {}, errno};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return {ReadOutcome::unreadable, {}, error};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return {ReadOutcome::notRegular, {}};
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return {ReadOutcome::tooLarge, {}};
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return {ReadOutcome::unreadable, {}, error};
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {  // grew while being read
            ::close(fd);
            return {ReadOutcome::tooLarge, {}};
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {ReadOutcome::bytes, std::move(bytes)};
}

std::string tooLargeDescription() {
    return "the file is larger than " + std::to_string(Config::maxFileSize >> 20) + " MB";
}

bool sameContents(const std::filesystem::path& file, std::string_view bytes) {
    const auto read = readFile(file, bytes.size());
    return read.outcome == ReadOutcome::bytes && read.bytes == bytes;
}

// With no bytes at hand (a file over the size cap) only a free name will do.
std::filesystem::path backupFor(const std::string* bytes) {
    const auto target = AtomicFile::resolveLinks(Config::configFile());
    const auto base = target.string() + ".broken";
    std::filesystem::path candidate = base;
    for (int n = 2; n <= 1000; ++n) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec) || (bytes && sameContents(candidate, *bytes))) return candidate;
        candidate = base + "-" + std::to_string(n);
    }
    return candidate;
}

// Keeps the file about to be replaced. A hard link costs nothing and keeps the file's mode; a copy
// serves where links are not possible. A save that cannot keep the bytes does not replace them.
void keepBrokenFile(const std::filesystem::path& target, const std::string* bytes) {
    const auto backup = backupFor(bytes);
    std::error_code ec;
    if (bytes && sameContents(backup, *bytes)) return;  // already kept
    std::filesystem::remove(backup, ec);
    if (::link(target.c_str(), backup.c_str()) == 0) return;
    std::filesystem::copy_file(target, backup, ec);
    if (ec) throw std::system_error(ec, "Cannot keep a copy of " + target.string() + " as " + backup.string());
}

// Set while this thread holds the configuration lock, so that a load() inside an update's change
// does not wait for the lock its own thread holds.
thread_local bool holdingLock = false;

// The exclusive advisory lock beside config.json that a load-change-save holds from start to end.
// Writers in other processes (and on other threads) wait for it; the kernel drops it when the
// holder ends, however it ends.
class ConfigLock {
public:
    ConfigLock() {
        if (holdingLock) return;
        const auto path = Config::configDir() / "config.json.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        // A lock file left by another user (the superuser, say) still locks when opened for reading.
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) fail(errno, path);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            fail(error, path);
        }
        holdingLock = true;
    }
    ~ConfigLock() {
        if (fd_ < 0) return;
        holdingLock = false;
        ::close(fd_);
    }
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

private:
    [[noreturn]] static void fail(int error, const std::filesystem::path& path) {
        throw std::system_error(error, std::generic_category(), "Cannot lock " + path.string());
    }

    int fd_ = -1;
};

struct StoredConfig {
    Config config;
    bool needsSave = false;  // the file is missing, or names its model by an alias
};

// What load() returns, without writing anything. An undecodable file gives the warning line.
StoredConfig readStored() {
    const auto path = Config::configFile();
    auto read = readFile(path, Config::maxFileSize);
    if (read.outcome == ReadOutcome::missing) return {Config::defaultConfig(), true};
    if (read.outcome == ReadOutcome::unreadable || read.outcome == ReadOutcome::notRegular)
        return {Config::defaultConfig(), false};

    try {
        if (read.outcome == ReadOutcome::tooLarge) throw ConfigDecodeError(tooLargeDescription());
        Config config = ConfigCodec::decode(read.bytes);
        const std::string resolved = Config::resolveModelAlias(config.modelSize);
        const bool aliased = resolved != config.modelSize;
        config.modelSize = resolved;
        return {std::move(config), aliased};
    } catch (const ConfigDecodeError& error) {
        std::string line = "unable to parse " + path.string() + ": " + error.what();
        try {
            const auto backup = backupFor(read.outcome == ReadOutcome::bytes ? &read.bytes : nullptr);
            line += " (the next save keeps a copy of this file as " + backup.string() + ")";
        } catch (const std::exception&) {
            // A link loop: the warning itself still matters.
        }
        Diagnostics::warn(line);
        return {Config::defaultConfig(), false};
    }
}

}  // namespace

// --- locations ---

std::filesystem::path Config::configDir() { return AppIdentity::supportDirectory(); }

std::filesystem::path Config::configFile() { return configDir() / "config.json"; }

// --- file ---

Config Config::defaultConfig() {
    Config config;
    config.voiceActivityDetection = false;
    config.spokenPunctuation = false;
    config.toggleMode = false;
    config.soundFeedback = false;
    config.voiceProcessing = false;
    return config;
}

Config Config::decode(std::string_view bytes) {
    Config config = ConfigCodec::decode(bytes);
    config.modelSize = resolveModelAlias(config.modelSize);
    return config;
}

std::filesystem::path Config::brokenFileBackup(std::string_view bytes) {
    const std::string copy(bytes);
    return backupFor(&copy);
}

Config Config::load() {
    StoredConfig stored = readStored();
    if (!stored.needsSave) return stored.config;
    // Writing the defaults or the resolved model name is a change like any other: made under the
    // lock, to what the file holds by then, so it cannot undo another writer's change.
    try {
        AppIdentity::createSupportDirectory();
        const ConfigLock lock;
        stored = readStored();
        if (stored.needsSave) stored.config.save();
    } catch (const std::exception&) {
        // The record still serves this run; the next writer reports the problem.
    }
    return stored.config;
}

Config Config::update(const std::function<void(Config&)>& change) {
    AppIdentity::createSupportDirectory();
    const ConfigLock lock;
    Config config = readStored().config;
    change(config);
    config.save();
    return config;
}

void Config::save() const {
    AppIdentity::createSupportDirectory();
    const std::string bytes = ConfigCodec::encode(*this);
    const auto file = configFile();
    const auto target = AtomicFile::resolveLinks(file);

    // Never let a save silently discard a hand-edited file that merely failed to decode.
    const auto previous = readFile(target, maxFileSize);
    if (previous.outcome == ReadOutcome::bytes) {
        bool decodes = true;
        try {
            ConfigCodec::decode(previous.bytes);
        } catch (const ConfigDecodeError&) {
            decodes = false;
        }
        if (!decodes) keepBrokenFile(target, &previous.bytes);
    } else if (previous.outcome == ReadOutcome::tooLarge) {
        keepBrokenFile(target, nullptr);
    } else if (previous.outcome == ReadOutcome::unreadable) {
        // Its contents were never seen, so they cannot be kept: replacing it would lose them.
        throw std::system_error(previous.error, std::generic_category(), "Cannot read " + file.string());
    }
    AtomicFile::write(file, bytes);
}

std::vector<HotkeyConfig> Config::deduplicateHotkeys(const std::vector<HotkeyConfig>& list) {
    std::vector<HotkeyConfig> result;
    for (const auto& hotkey : list)
        if (std::find(result.begin(), result.end(), hotkey) == result.end()) result.push_back(hotkey);
    return result;
}

// --- hotkey convenience ---

const HotkeyConfig& Config::hotkey() const {
    static const HotkeyConfig fallback{};
    return hotkeys.empty() ? fallback : hotkeys.front();
}

void Config::setHotkey(const HotkeyConfig& hotkey) { hotkeys = {hotkey}; }

// --- derived values ---

bool Config::isVADEnabled() const { return voiceActivityDetection.value_or(false); }

double Config::effectiveVADThreshold() const {
    if (!vadThreshold || !std::isfinite(*vadThreshold)) return 0.5;
    return std::clamp(*vadThreshold, 0.0, 1.0);
}

bool Config::isSoundFeedbackEnabled() const { return soundFeedback.value_or(false); }

bool Config::isVoiceProcessingEnabled() const { return voiceProcessing.value_or(false); }

std::int64_t Config::effectiveMaxRecordings(std::optional<std::int64_t> value) {
    const std::int64_t n = value.value_or(defaultMaxRecordings);
    if (n == 0) return 0;
    return std::clamp<std::int64_t>(n, 1, 100);
}

std::int64_t Config::effectiveEngineIdleMinutes() const {
    return std::max<std::int64_t>(engineIdleMinutes.value_or(defaultEngineIdleMinutes), 0);
}

std::string Config::hotkeySummary() const {
    std::string summary;
    for (const auto& hk : hotkeys) {
        if (!summary.empty()) summary += " \u00b7 ";
        summary += KeyCodes::describe(hk.keyCode, hk.modifiers);
    }
    if (summary.empty()) summary = KeyCodes::describe(hotkey().keyCode, hotkey().modifiers);
    return summary;
}

// --- catalogues ---

const std::vector<std::string>& Config::supportedModels() {
    static const std::vector<std::string> models{
        "tiny.en",   "tiny.en-q5_1",   "tiny",   "base.en",        "base.en-q5_1",        "base",
        "small.en",  "small.en-q5_1",  "small",  "medium.en",      "medium.en-q5_0",      "medium",
        "large-v3-turbo", "large-v3-turbo-q8_0", "large-v3-turbo-q5_0", "large-v3",
    };
    return models;
}

const std::vector<LanguageOption>& Config::supportedLanguages() {
    static const std::vector<LanguageOption> languages{
        {"auto", "Auto-Detect"}, {"en", "English"}, {"zh", "Chinese"}, {"de", "German"},
        {"es", "Spanish"}, {"ru", "Russian"}, {"ko", "Korean"}, {"fr", "French"},
        {"ja", "Japanese"}, {"pt", "Portuguese"}, {"tr", "Turkish"}, {"pl", "Polish"},
        {"ca", "Catalan"}, {"nl", "Dutch"}, {"ar", "Arabic"}, {"sv", "Swedish"},
        {"it", "Italian"}, {"id", "Indonesian"}, {"hi", "Hindi"}, {"fi", "Finnish"},
        {"vi", "Vietnamese"}, {"he", "Hebrew"}, {"uk", "Ukrainian"}, {"el", "Greek"},
        {"ms", "Malay"}, {"cs", "Czech"}, {"ro", "Romanian"}, {"da", "Danish"},
        {"hu", "Hungarian"}, {"ta", "Tamil"}, {"no", "Norwegian"}, {"th", "Thai"},
        {"ur", "Urdu"}, {"hr", "Croatian"}, {"bg", "Bulgarian"}, {"lt", "Lithuanian"},
        {"la", "Latin"}, {"mi", "Maori"}, {"ml", "Malayalam"}, {"cy", "Welsh"},
        {"sk", "Slovak"}, {"te", "Telugu"}, {"fa", "Persian"}, {"lv", "Latvian"},
        {"bn", "Bengali"}, {"sr", "Serbian"}, {"az", "Azerbaijani"}, {"sl", "Slovenian"},
        {"kn", "Kannada"}, {"et", "Estonian"}, {"mk", "Macedonian"}, {"br", "Breton"},
        {"eu", "Basque"}, {"is", "Icelandic"}, {"hy", "Armenian"}, {"ne", "Nepali"},
        {"mn", "Mongolian"}, {"bs", "Bosnian"}, {"kk", "Kazakh"}, {"sq", "Albanian"},
        {"sw", "Swahili"}, {"gl", "Galician"}, {"mr", "Marathi"}, {"pa", "Punjabi"},
        {"si", "Sinhala"}, {"km", "Khmer"}, {"sn", "Shona"}, {"yo", "Yoruba"},
        {"so", "Somali"}, {"af", "Afrikaans"}, {"oc", "Occitan"}, {"ka", "Georgian"},
        {"be", "Belarusian"}, {"tg", "Tajik"}, {"sd", "Sindhi"}, {"gu", "Gujarati"},
        {"am", "Amharic"}, {"yi", "Yiddish"}, {"lo", "Lao"}, {"uz", "Uzbek"},
        {"fo", "Faroese"}, {"ht", "Haitian Creole"}, {"ps", "Pashto"}, {"tk", "Turkmen"},
        {"nn", "Nynorsk"}, {"mt", "Maltese"}, {"sa", "Sanskrit"}, {"lb", "Luxembourgish"},
        {"my", "Myanmar"}, {"bo", "Tibetan"}, {"tl", "Tagalog"}, {"mg", "Malagasy"},
        {"as", "Assamese"}, {"tt", "Tatar"}, {"haw", "Hawaiian"}, {"ln", "Lingala"},
        {"ha", "Hausa"}, {"ba", "Bashkir"}, {"jw", "Javanese"}, {"su", "Sundanese"},
    };
    return languages;
}

const std::map<std::string, std::string>& Config::modelAliases() {
    static const std::map<std::string, std::string> aliases{{"large", "large-v3"}};
    return aliases;
}

std::string Config::resolveModelAlias(const std::string& name) {
    const auto& aliases = modelAliases();
    auto it = aliases.find(name);
    return it == aliases.end() ? name : it->second;
}

bool Config::isEnglishOnlyModel(std::string_view name) {
    return name.ends_with(".en") || name.find(".en-") != std::string_view::npos;
}

std::optional<std::string> Config::languageName(std::string_view code) {
    for (const auto& option : supportedLanguages())
        if (option.code == code) return option.name;
    return std::nullopt;
}

}  // namespace parlo
