/*
 * Downloads a speech or voice-activity model into the models directory. downloadFile leaves any
 * existing file alone and reports it only if it fails the model check. Otherwise it creates the
 * directory and streams the transfer into a TemporaryFile beside the destination. It renames that
 * file into place only after a 200 status, a flush to disk and a passing magic check. Any
 * exception on the way lets TemporaryFile's destructor delete the partial file.
 */
#include "speech/ModelDownloader.h"

#include "identity/AppIdentity.h"
#include "speech/GgmlFile.h"
#include "speech/HttpFileTransfer.h"
#include "speech/ModelDownloadError.h"
#include "speech/ModelSource.h"
#include "text/Diagnostics.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace parlo {

namespace fs = std::filesystem;

namespace {

// Beside the recordings and the configuration, owner-only like the support directory.
fs::path createModelDirectory() {
    const fs::path directory = AppIdentity::createSupportDirectory() / "models";
    // mkdir's mode is reduced by the process umask, so chmod sets 0700 exactly on a directory this
    // call created.
    if (::mkdir(directory.c_str(), 0700) == 0) {
        if (::chmod(directory.c_str(), 0700) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot protect " + directory.string());
        return directory;
    }
    const int error = errno;
    std::error_code ignored;
    // An existing directory is reused with its permissions unchanged; an existing non-directory
    // throws.
    if (error == EEXIST && fs::is_directory(directory, ignored)) return directory;
    throw std::system_error(error, std::generic_category(), "Cannot create " + directory.string());
}

// The partial file, removed unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& directory, const std::string& fileName) {
        // A hidden name in the same directory keeps the later rename within one file system;
        // mkstemp replaces the Xs with a unique suffix.
        std::string pattern = (directory / ("." + fileName + ".part-XXXXXX")).string();
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create " + pattern);
        path_ = pattern;
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            // The descriptor is closed and the file removed by hand, because the destructor never
            // runs when a constructor throws.
            int error = errno;
            ::close(fd);
            ::unlink(path_.c_str());
            throw std::system_error(error, std::generic_category(), "Cannot open " + path_.string());
        }
    }
    ~TemporaryFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* stream() const { return file_; }
    const fs::path& path() const { return path_; }

    // Flushed to the disk, so a crash after the rename cannot leave a model cut short.
    void close() {
        int error = 0;
        if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) error = errno;
        if (std::fclose(file_) != 0 && error == 0) error = errno;
        // Set to null even on failure, so the destructor does not close the stream a second time.
        file_ = nullptr;
        if (error != 0) throw std::system_error(error, std::generic_category(), "Cannot write " + path_.string());
    }

    void moveTo(const fs::path& destination) {
        if (::rename(path_.c_str(), destination.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot move " + path_.string() + " to " + destination.string());
        // Cleared so the destructor no longer deletes the file now standing at the destination.
        path_.clear();
    }

private:
    fs::path path_;
    std::FILE* file_ = nullptr;
};

}  // namespace

fs::path ModelDownloader::modelDirectory() { return AppIdentity::supportDirectory() / "models"; }

void ModelDownloader::download(const std::string& modelSize, const ProgressCallback& onProgress) {
    // The size becomes part of the file name ggml-<size>.bin, so it is vetted before any path is
    // built.
    if (!ModelSource::isSafeModelName(modelSize)) throw ModelDownloadError::downloadFailed();
    downloadFile("ggml-" + modelSize + ".bin", ModelSource::speechModelAddress(modelSize), onProgress);
}

void ModelDownloader::downloadVAD(const ProgressCallback& onProgress) {
    downloadFile(std::string(ModelSource::vadFileName), ModelSource::vadModelAddress(), onProgress);
}

bool ModelDownloader::isValidGGMLFile(const fs::path& path) { return GgmlFile::hasModelMagic(path); }

void ModelDownloader::downloadFile(const std::string& fileName, const std::string& address,
                                   const ProgressCallback& onProgress) {
    const fs::path directory = modelDirectory();
    const fs::path destination = directory / fileName;

    std::error_code existsError;
    // An error from exists counts as not existing, and the download goes ahead.
    if (fs::exists(destination, existsError)) {
        // Left as it is: it may be the user's own file. The error says what is in the way.
        if (auto problem = GgmlFile::problem(destination)) throw ModelDownloadError::fileInTheWay(*problem);
        Diagnostics::printLine("Model already exists at " + destination.string());
        return;
    }

    createModelDirectory();

    if (!ModelSource::isAllowedAddress(address)) throw ModelDownloadError::downloadFailed();

    Diagnostics::printLine("Downloading " + fileName + " from " + address + "...");

    TemporaryFile partial(directory, fileName);
    HttpFileTransfer::Progress progress;
    if (onProgress) {
        progress = [&onProgress](std::int64_t written, std::int64_t expected) {
            // For example, 50 MiB of an announced 200 MiB reports 25.0; when no length is
            // announced, no progress is reported.
            if (expected > 0) onProgress(static_cast<double>(written) / static_cast<double>(expected) * 100.0);
        };
    }
    const long status = HttpFileTransfer::fetch(address, partial.stream(), progress);
    if (status != 200) throw ModelDownloadError::httpError(status);
    // Closed and synced before the check, so the magic read sees every written byte.
    partial.close();
    if (!isValidGGMLFile(partial.path())) throw ModelDownloadError::invalidModelData();
    partial.moveTo(destination);

    Diagnostics::printLine("Model downloaded to " + destination.string());
}

}  // namespace parlo
