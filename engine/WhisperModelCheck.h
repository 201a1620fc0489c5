#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace parlo {

// Reads a speech model file's header, vocabulary and tensor table without loading it. whisper.cpp
// aborts the process on some malformed files (a truncated table, absurd sizes); a file that passes
// this check is one it can read through to the end.
class WhisperModelCheck {
public:
    // None when the file looks whole, otherwise what is wrong with it.
    static std::optional<std::string> problem(const std::filesystem::path& model);
};

}  // namespace parlo
