#include "SetModelCommand.h"

#include "Console.h"
#include "config/Config.h"
#include "speech/Transcriber.h"

#include <algorithm>

namespace parlo::cli {

void cmdSetModel(const std::string& size) {
    const auto& models = Config::supportedModels();
    if (std::find(models.begin(), models.end(), size) == models.end()) {
        std::string available = "Available: ";
        for (std::size_t i = 0; i < models.size(); ++i) available += (i > 0 ? ", " : "") + models[i];
        failWith({"Error: Unknown model '" + size + "'", available});
    }
    Config config = Config::load();
    config.modelSize = size;
    try {
        config.save();
    } catch (const std::exception& error) {
        failWith({std::string("Error saving config: ") + error.what()});
    }
    printLine("Model set to: " + size);
    if (!Transcriber::modelExists(size)) printLine("Model will be downloaded on next start.");
}

}  // namespace parlo::cli
