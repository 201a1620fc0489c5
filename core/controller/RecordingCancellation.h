#pragma once

#include <filesystem>
#include <optional>

namespace parlo {

// Throws away the file of a recording that will never be transcribed.
struct RecordingCancellation {
    // Removes the file at `url` when set (a removal error is ignored) and clears `url` in every case.
    static void discardTrackedPartialRecording(std::optional<std::filesystem::path>& url);
};

}  // namespace parlo
