#include "speech/GgmlFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace parlo {

bool GgmlFile::isModelMagic(std::uint32_t firstWord) {
    return firstWord == ggmlMagic || firstWord == ggjtMagic || firstWord == ggufMagic;
}

bool GgmlFile::hasModelMagic(const std::filesystem::path& file) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    unsigned char bytes[4];
    ssize_t count;
    do {
        count = ::read(fd, bytes, sizeof bytes);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    if (count != 4) return false;
    const std::uint32_t word = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return isModelMagic(word);
}

}  // namespace parlo
