/*
 * Decides whether a path holds a GGML-family model by checking its file type and its first four
 * bytes, and otherwise gives a sentence naming the path and the reason. problem does all the work,
 * hasModelMagic is its yes-or-no form, and isModelMagic compares one assembled word against the
 * three magic numbers.
 */
#include "speech/GgmlFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlo {

namespace {

std::string cannotRead(const std::filesystem::path& file, int error) {
    return "Cannot read " + file.string() + ": " + std::strerror(error);
}

std::string notRegular(const std::filesystem::path& file) { return file.string() + " is not a regular file"; }

}  // namespace

bool GgmlFile::isModelMagic(std::uint32_t firstWord) {
    return firstWord == ggmlMagic || firstWord == ggjtMagic || firstWord == ggufMagic;
}

bool GgmlFile::hasModelMagic(const std::filesystem::path& file) { return !problem(file); }

std::optional<std::string> GgmlFile::problem(const std::filesystem::path& file) {
    // Looked at before opening: opening a device can have effects of its own.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return cannotRead(file, errno);
    if (!S_ISREG(info.st_mode)) return notRegular(file);

    // Non-blocking, should a FIFO have taken the file's place since: it then fails the check below
    // instead of waiting for a writer.
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return cannotRead(file, errno);
    // The type is checked again on the open descriptor, because the path may have changed between
    // stat and open.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return cannotRead(file, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return notRegular(file);
    }
    unsigned char bytes[4];
    ssize_t count;
    do {
        count = ::read(fd, bytes, sizeof bytes);
    } while (count < 0 && errno == EINTR);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (count < 0) return cannotRead(file, error);
    const std::string notModel = file.string() + " is not a valid GGML model";
    if (count != 4) return notModel;
    // The word is assembled byte by byte as little-endian, whatever the host's order: bytes 01 02
    // 03 04 give 0x04030201.
    const std::uint32_t word = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    if (!isModelMagic(word)) return notModel;
    return std::nullopt;
}

}  // namespace parlo
