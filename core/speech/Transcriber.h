#pragma once

#include "config/DictionaryEntry.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace parlo {

// Turns one recorded WAV file into text by running the speech engine as a child process. Holds
// nothing between calls but its settings: every transcription looks for the engine and the models
// again, so files installed or removed while the application runs count at the next dictation.
class Transcriber {
public:
    Transcriber(std::string modelSize, std::string language, std::optional<std::string> whisperPrompt,
                bool vadEnabled, double vadThreshold);

    // --- finding the engine and the models (plain blocking file-system calls, any thread) ---
    static std::optional<std::filesystem::path> findWhisperBinary();
    // The same search with the fixed install places and the command path given, so it can be
    // exercised without touching the machine's own engine.
    static std::optional<std::filesystem::path> findWhisperBinary(const std::vector<std::filesystem::path>& fixedPaths,
                                                                  std::string_view searchPath);
    static const std::vector<std::filesystem::path>& fixedEnginePaths();

    static std::optional<std::filesystem::path> findModel(const std::string& modelSize);
    static bool modelExists(const std::string& modelSize);
    // A voice-activity model is accepted only when it passes the GGML file test.
    static std::optional<std::filesystem::path> findVADModel();
    static std::vector<std::filesystem::path> modelCandidates(const std::string& modelSize);
    static std::vector<std::filesystem::path> vadModelCandidates();
    static std::string modelFileName(const std::string& modelSize);  // "ggml-<name>.bin"
    static constexpr std::string_view vadModelFileName = "ggml-silero-v6.2.0.bin";

    // --- engine command line and output ---
    static int promptMaxContext(std::string_view prompt);
    static std::string stripWhisperMarkers(std::string_view text);
    static const std::unordered_set<std::string>& knownMarkers();
    static constexpr std::string_view suppressPunctuationRegex = "[,\\.\\?!;:\\-\u2014]";

    // The longest an engine run may take for this recording before it is ended: generous, since a
    // slow machine with a large model needs several times the audio's length.
    static constexpr std::chrono::seconds baseTimeLimit{120};
    static constexpr int timeLimitPerAudioSecond = 10;
    std::chrono::milliseconds timeLimit(const std::filesystem::path& audioURL) const;
    // Tests shorten the limit: this replaces baseTimeLimit, and the audio adds nothing.
    void setTimeLimitOverride(std::chrono::milliseconds limit) { timeLimitOverride_ = limit; }

    // Blocks until the engine has ended; never call it on the main thread. Throws TranscriberError,
    // or std::system_error when the engine cannot be started. The text is stripped of engine
    // markers and may be empty.
    std::string transcribe(const std::filesystem::path& audioURL) const;

    // What a transcription needs on disk, looked for in the order engine, speech model, voice
    // activity model (only when it is on). Throws the TranscriberError a transcription would.
    struct EngineFiles {
        std::filesystem::path engine;
        std::filesystem::path model;
        std::optional<std::string> vadModel;
    };
    EngineFiles findEngineFiles() const;
    // The engine's standard output as a transcript: undecodable output counts as empty, then
    // trimmed and stripped of markers.
    static std::string transcriptFromOutput(std::string_view standardOutput);
    // A failed engine's diagnostics, as one "whisper-cpp: " line on our standard error (nothing
    // when they are empty or undecodable).
    static void forwardEngineDiagnostics(std::string_view standardError);
    // The engine's command line without the program name.
    std::vector<std::string> arguments(const std::string& modelPath, const std::filesystem::path& audioURL,
                                       const std::optional<std::string>& vadModelPath) const;

    const std::string& modelSize() const { return modelSize_; }
    const std::string& language() const { return language_; }
    const std::optional<std::string>& whisperPrompt() const { return whisperPrompt_; }
    bool vadEnabled() const { return vadEnabled_; }
    double vadThreshold() const { return vadThreshold_; }

    // Set by the owner right after construction, before the object is handed to another thread.
    bool spokenPunctuation() const { return spokenPunctuation_; }
    void setSpokenPunctuation(bool on) { spokenPunctuation_ = on; }
    const std::vector<DictionaryEntry>& customDictionary() const { return customDictionary_; }
    void setCustomDictionary(std::vector<DictionaryEntry> dictionary) { customDictionary_ = std::move(dictionary); }
    // Minutes the resident engine keeps the model loaded after a dictation; 0: per call only.
    std::int64_t engineIdleMinutes() const { return engineIdleMinutes_; }
    void setEngineIdleMinutes(std::int64_t minutes) { engineIdleMinutes_ = minutes; }
    // On: the engine's audio context is sized to each take (see fittedAudioContext) instead of
    // a whole 30 s window.
    bool fitAudioContext() const { return fitAudioContext_; }
    void setFitAudioContext(bool on) { fitAudioContext_ = on; }
    // The engine's audio context for a take of this length: its 50 frames a second over the take
    // plus a margin, never below a floor, rounded up to whole blocks, at most the full window.
    static int fittedAudioContext(double seconds);
    static constexpr int fullAudioContext = 1500;

private:
    std::optional<std::string> effectiveWhisperPrompt() const;

    std::string modelSize_;
    std::string language_;
    std::optional<std::string> whisperPrompt_;
    bool vadEnabled_;
    double vadThreshold_;
    bool spokenPunctuation_ = false;
    std::vector<DictionaryEntry> customDictionary_;
    std::int64_t engineIdleMinutes_ = 10;
    std::optional<std::chrono::milliseconds> timeLimitOverride_;
    bool fitAudioContext_ = false;
};

}  // namespace parlo
