#pragma once

#include <filesystem>
#include <memory>

namespace parlo {

// The single-instance lock of the running application: an exclusive advisory lock on a file in the
// support directory, held exactly as long as this object lives (and released by the system when the
// process ends in any way). The file is created empty and owner-only; it is never written or
// deleted, only locked. Not shared between threads.
class DaemonInstanceLock {
public:
    // The support directory + "daemon.lock".
    static std::filesystem::path defaultLockURL();

    // acquire(defaultLockURL()), with the support directory created owner-only when missing.
    static std::unique_ptr<DaemonInstanceLock> acquire();
    // The lock object when this process now holds the lock; null when another process holds it.
    // Throws std::system_error, whose what() is the description the user sees, when the directory
    // cannot be created or the file cannot be opened or locked.
    static std::unique_ptr<DaemonInstanceLock> acquire(const std::filesystem::path& url);

    ~DaemonInstanceLock();
    DaemonInstanceLock(const DaemonInstanceLock&) = delete;
    DaemonInstanceLock& operator=(const DaemonInstanceLock&) = delete;

    int fileDescriptor() const { return fileDescriptor_; }

private:
    explicit DaemonInstanceLock(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}

    int fileDescriptor_;
};

}  // namespace parlo
