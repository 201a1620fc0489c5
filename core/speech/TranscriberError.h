#pragma once

#include <stdexcept>
#include <string>

namespace parlo {

// Why a transcription could not produce text. what() is the text the user sees.
class TranscriberError : public std::runtime_error {
public:
    enum class Kind { modelNotFound, whisperNotFound, vadModelNotFound, transcriptionFailed, timedOut };

    static TranscriberError modelNotFound(const std::string& modelName);
    static TranscriberError whisperNotFound();
    static TranscriberError vadModelNotFound();
    static TranscriberError transcriptionFailed();
    static TranscriberError timedOut(long long seconds);

    Kind kind() const { return kind_; }
    // The model name of modelNotFound; empty for the other kinds.
    const std::string& modelName() const { return modelName_; }

private:
    TranscriberError(Kind kind, const std::string& description, std::string modelName = {});

    Kind kind_;
    std::string modelName_;
};

}  // namespace parlo
