/*
 * Deletes a partial recording's file through the non-throwing remove overload, so a failed removal
 * never stops the tracked path from being reset.
 */
#include "controller/RecordingCancellation.h"

#include <system_error>

namespace parlo {

void RecordingCancellation::discardTrackedPartialRecording(std::optional<std::filesystem::path>& url) {
    if (url) {
        std::error_code ignored;
        std::filesystem::remove(*url, ignored);
    }
    url.reset();
}

}  // namespace parlo
