#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace parlo {

// Fetches model files into the per-user models directory. A download blocks its caller until the
// file is in place or has failed; run it off the main thread. The file arrives under a temporary
// name in the same directory and is renamed into place only once it is known to be a GGML model,
// so after any failure nothing stands at the destination.
//
// Errors: ModelDownloadError, ModelNetworkError for transfer failures, std::filesystem and
// std::system_error for the file system, each with a description for the user.
struct ModelDownloader {
    // Percent 0..100, called on the downloading thread; only when the size is announced.
    using ProgressCallback = std::function<void(double percent)>;

    static void download(const std::string& modelSize, const ProgressCallback& onProgress = {});
    static void downloadVAD(const ProgressCallback& onProgress = {});

    // The first four bytes, little-endian, are one of the GGML, GGJT or GGUF magic numbers.
    static bool isValidGGMLFile(const std::filesystem::path& path);

    static std::filesystem::path modelDirectory();  // the support directory's "models"

private:
    static void downloadFile(const std::string& fileName, const std::string& address,
                             const ProgressCallback& onProgress);
};

}  // namespace parlo
