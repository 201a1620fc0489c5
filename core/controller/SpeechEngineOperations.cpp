#include "controller/SpeechEngineOperations.h"

namespace parlo {

SpeechEngineOperations SpeechEngineOperations::system() {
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
        .transcribe = [](const Transcriber& transcriber, const std::filesystem::path& audio) {
            return transcriber.transcribe(audio);
        },
    };
}

}  // namespace parlo
