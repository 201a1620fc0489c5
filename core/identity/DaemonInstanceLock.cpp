/*
 * Keeps one running instance per user by holding an exclusive flock on daemon.lock in the support
 * directory. The no-argument acquire first creates that directory owner-only, then delegates to
 * acquire(url). acquire(url) opens the file and tries the lock without blocking. The object owns
 * the descriptor, and closing it in the destructor releases the lock.
 */
#include "identity/DaemonInstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "identity/AppIdentity.h"

namespace parlo {

std::filesystem::path DaemonInstanceLock::defaultLockURL() {
    return AppIdentity::supportDirectory() / "daemon.lock";
}

std::unique_ptr<DaemonInstanceLock> DaemonInstanceLock::acquire() {
    // The directory also holds recordings, so it is made owner-only rather than left to the umask.
    AppIdentity::createSupportDirectory();
    return acquire(defaultLockURL());
}

std::unique_ptr<DaemonInstanceLock> DaemonInstanceLock::acquire(const std::filesystem::path& url) {
    const auto directory = url.parent_path();
    if (!directory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(directory, ec);
        if (ec) throw std::system_error(ec, "Cannot create " + directory.string());
    }
    // Mode 0600 applies only when the file is created. O_CLOEXEC keeps programs this process
    // executes from inheriting the descriptor, and with it the lock.
    const int fd = ::open(url.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + url.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Contention is the only case that returns null; any other flock failure throws.
        if (error == EWOULDBLOCK || error == EAGAIN) return nullptr;
        throw std::system_error(error, std::generic_category(), "Cannot lock " + url.string());
    }
    return std::unique_ptr<DaemonInstanceLock>(new DaemonInstanceLock(fd));
}

DaemonInstanceLock::~DaemonInstanceLock() { ::close(fileDescriptor_); }

}  // namespace parlo
