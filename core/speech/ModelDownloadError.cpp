/*
 * Builds the user-facing download errors. Each factory pairs a Kind with its message, and status
 * is nonzero only for httpError.
 */
#include "speech/ModelDownloadError.h"

#include <string>

namespace parlo {

ModelDownloadError::ModelDownloadError(Kind kind, long status, const std::string& description)
    : std::runtime_error(description), kind_(kind), status_(status) {}

// 404 and 410 mean the server lacks the file; any other status, such as 403 or 500, gets the
// network and proxy advice.
ModelDownloadError ModelDownloadError::httpError(long status) {
    // The server answered: the network is fine, the file is not there.
    if (status == 404 || status == 410)
        return ModelDownloadError(Kind::httpError, status,
                                  "Download failed with HTTP status " + std::to_string(status) +
                                      ". The model file was not found on the server.");
    return ModelDownloadError(Kind::httpError, status,
                              "Download failed with HTTP status " + std::to_string(status) +
                                  ". Check your network connection or proxy settings.");
}

ModelDownloadError ModelDownloadError::downloadFailed() {
    return ModelDownloadError(Kind::downloadFailed, 0, "Failed to download model");
}

// The description becomes what() unchanged, so the caller supplies the full sentence.
ModelDownloadError ModelDownloadError::fileInTheWay(const std::string& description) {
    return ModelDownloadError(Kind::fileInTheWay, 0, description);
}

// Raised after a complete 200 transfer whose bytes fail the magic check.
ModelDownloadError ModelDownloadError::invalidModelData() {
    return ModelDownloadError(Kind::invalidModelData, 0,
                              "Downloaded file is not a valid GGML model (possibly a proxy error "
                              "page). Check your network connection or try downloading from a "
                              "different network.");
}

}  // namespace parlo
