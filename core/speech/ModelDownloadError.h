#pragma once

#include <stdexcept>

namespace parlo {

// A model download that ended without a usable model file. what() is the text shown to the user.
class ModelDownloadError : public std::runtime_error {
public:
    enum class Kind { httpError, downloadFailed, invalidModelData, fileInTheWay };

    static ModelDownloadError httpError(long status);
    static ModelDownloadError downloadFailed();
    static ModelDownloadError invalidModelData();
    // Something that is no usable model stands at the destination; nothing was downloaded. The
    // description says what it is (GgmlFile::problem).
    static ModelDownloadError fileInTheWay(const std::string& description);

    Kind kind() const { return kind_; }
    long status() const { return status_; }  // the HTTP status of httpError, else 0

private:
    ModelDownloadError(Kind kind, long status, const std::string& description);

    Kind kind_;
    long status_;
};

}  // namespace parlo
