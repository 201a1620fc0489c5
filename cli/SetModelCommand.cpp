/*
 * Accepts a model size only when it appears verbatim in Config::supportedModels and lists all of
 * them on refusal. It then saves the size and says when its model is not yet present.
 */
#include "SetModelCommand.h"

#include "Console.h"
#include "SaveConfigChange.h"
#include "config/Config.h"
#include "speech/Transcriber.h"

#include <algorithm>

namespace parlo::cli {

int cmdSetModel(const std::string& size) {
    const auto& models = Config::supportedModels();
    if (std::find(models.begin(), models.end(), size) == models.end()) {
        std::string available = "Available: ";
        // Joins the names with commas: with two models a and b it reads "Available: a, b".
        for (std::size_t i = 0; i < models.size(); ++i) available += (i > 0 ? ", " : "") + models[i];
        return failWith({"Error: Unknown model '" + size + "'", available});
    }
    if (!saveConfigChange([&](Config& config) { config.modelSize = size; })) return 1;
    printLine("Model set to: " + size);
    if (!Transcriber::modelExists(size)) printLine("Model will be downloaded on next start.");
    return 0;
}

}  // namespace parlo::cli
