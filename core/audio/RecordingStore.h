#pragma once

#include "audio/Recording.h"

#include <cstddef>
#include <filesystem>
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
};

}  // namespace parlo
