#pragma once

#include "speech/ModelDownloader.h"
#include "speech/SpeechSpan.h"
#include "speech/Transcriber.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// What the application controller asks of the speech engine and the model files. system() is the
// real engine and downloader; tests replace single operations to reach every failure path.
// Every operation may block; none runs on the main thread except the cheap file lookups.
struct SpeechEngineOperations {
    std::function<bool()> engineAvailable;
    std::function<std::optional<std::filesystem::path>(const std::string& modelSize)> findModel;
    std::function<bool(const std::filesystem::path&)> isValidModel;
    std::function<bool()> vadModelAvailable;
    std::function<void(const std::string& modelSize, const ModelDownloader::ProgressCallback&)> downloadModel;
    std::function<void(const ModelDownloader::ProgressCallback&)> downloadVAD;
    // Blocks until the engine has ended; the text is already stripped of engine markers.
    std::function<std::string(const Transcriber&, const std::filesystem::path& audio)> transcribe;
    // Loads the transcriber's model into the resident engine ahead of the first dictation. Blocks
    // while loading; returns at once when it is loaded or being loaded. Null: nothing to warm up.
    std::function<void(const Transcriber&)> prewarm;
    // Where the voice-activity model hears speech in a recording, for cutting a take into parts
    // while it goes on. None: it cannot tell (no resident engine, no voice model). Null: never asked.
    std::function<std::optional<std::vector<SpeechSpan>>(const Transcriber&, const std::filesystem::path&)>
        detectSpeech;

    static SpeechEngineOperations system();
};

}  // namespace parlo
