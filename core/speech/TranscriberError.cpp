/*
 * Builds each kind of TranscriberError with the sentence its what() shows the user, filling in the
 * application's name and the platform's words for this computer. Only modelNotFound also keeps the
 * model name, so a caller can offer that model again.
 */
#include "speech/TranscriberError.h"

#include "identity/AppIdentity.h"
#include "identity/PlatformTerms.h"

#include <utility>

namespace parlo {

namespace {
// Held as a std::string so each message below can join it with + on either side.
const std::string appName(AppIdentity::name);
}

TranscriberError::TranscriberError(Kind kind, const std::string& description, std::string modelName)
    : std::runtime_error(description), kind_(kind), modelName_(std::move(modelName)) {}

TranscriberError TranscriberError::modelNotFound(const std::string& modelName) {
    return {Kind::modelNotFound,
            "The speech model '" + modelName + "' is not on " + PlatformTerms::current().thisComputer +
                " yet. Pick it again in the " + appName + " menu to download it.",
            modelName};
}

TranscriberError TranscriberError::whisperNotFound() {
    return {Kind::whisperNotFound, std::string("The speech engine is missing from ") + appName +
                                       ". Reinstall " + appName + " to fix this."};
}

TranscriberError TranscriberError::vadModelNotFound() {
    return {Kind::vadModelNotFound,
            std::string("Voice activity model not found. Restart ") + appName + " to download it."};
}

TranscriberError TranscriberError::transcriptionFailed() {
    return {Kind::transcriptionFailed, "Transcription failed"};
}

// The limit is given in whole seconds: 130 reads "The speech engine gave no text within 130
// seconds and was stopped".
TranscriberError TranscriberError::timedOut(long long seconds) {
    return {Kind::timedOut, "The speech engine gave no text within " + std::to_string(seconds) +
                                " seconds and was stopped"};
}

}  // namespace parlo
