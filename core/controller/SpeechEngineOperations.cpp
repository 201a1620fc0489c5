/*
 * Builds the production set of speech operations. Model lookups, validation and downloads forward
 * straight to static calls on Transcriber and ModelDownloader. Transcription, prewarming and
 * speech detection all go through the single ResidentEngine created here.
 */
#include "controller/SpeechEngineOperations.h"

#include "speech/ResidentEngine.h"

#include <memory>

namespace parlo {

SpeechEngineOperations SpeechEngineOperations::system() {
    // One resident engine for everyone holding these operations; the last holder ends it.
    const auto engine = std::make_shared<ResidentEngine>(ResidentEngine::findHelper());
    // The designated initializers must follow the struct's member order. Only the last three
    // lambdas capture the engine pointer, and each copy of the struct shares that one engine.
    return {
        .engineAvailable = [] { return Transcriber::findWhisperBinary().has_value(); },
        .findModel = [](const std::string& modelSize) { return Transcriber::findModel(modelSize); },
        .isValidModel = [](const std::filesystem::path& path) { return ModelDownloader::isValidGGMLFile(path); },
        .vadModelAvailable = [] { return Transcriber::findVADModel().has_value(); },
        .downloadModel = [](const std::string& modelSize,
                            const ModelDownloader::ProgressCallback& onProgress) {
            ModelDownloader::download(modelSize, onProgress);
        },
        .downloadVAD = [](const ModelDownloader::ProgressCallback& onProgress) {
            ModelDownloader::downloadVAD(onProgress);
        },
        .transcribe = [engine](const Transcriber& transcriber, const std::filesystem::path& audio) {
            return engine->transcribe(transcriber, audio);
        },
        .prewarm = [engine](const Transcriber& transcriber) { engine->prewarm(transcriber); },
        .detectSpeech = [engine](const Transcriber& transcriber, const std::filesystem::path& audio) {
            return engine->detectSpeech(transcriber, audio);
        },
    };
}

}  // namespace parlo
