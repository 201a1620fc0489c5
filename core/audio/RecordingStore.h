#pragma once

#include "audio/Recording.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace parlo {

// Where dictations are recorded, and the bounded directory of kept recordings. Only files named
// like kept recordings are ever listed or deleted; anything else in the directory is left alone.
// Nothing here throws: problems are reported on standard error and the caller carries on.
class RecordingStore {
public:
    // The support directory's recordings/.
    static std::filesystem::path recordingsDir();

    // Creates recordingsDir() (owner-only, parents included) when missing.
    static void ensureDirectory();

    // recordingsDir()/recording-yyyy-MM-dd-HHmmss-XXXXXXXX.wav for the current local time.
    static std::filesystem::path newRecordingURL();

    // <temporary directory>/dorvik-recording-XXXXXXXX.wav; creates nothing.
    static std::filesystem::path tempRecordingURL();

    // Kept recordings, newest first; empty when the directory cannot be read.
    static std::vector<Recording> listRecordings();

    // Deletes all but the newest maxCount recordings.
    static void prune(std::size_t maxCount);

    static void deleteAllRecordings();
    // The same, but the failed take stays until a later take gives text or it is transcribed again.
    static void deleteAllButFailedTake();

    // Moves a take whose transcription failed into recordingsDir() as the one failed take
    // (recording-<date>-failed.wav, owner-only), replacing the previous one, so it can be
    // transcribed again from the menu. A take with no audio past its header is dropped instead.
    // None when nothing was kept.
    static std::optional<std::filesystem::path> keepFailedTake(const std::filesystem::path& take);
    // Deletes the failed take, once a later one has given text; with `keptBefore`, only when it was
    // kept before then (a run still going at a take's release may fail after it).
    static void removeFailedTake(std::optional<std::filesystem::file_time_type> keptBefore = std::nullopt);
    static bool isFailedTake(const std::filesystem::path& url);

private:
    static void removeWhere(const std::function<bool(const Recording&)>& which);
};

}  // namespace parlo
