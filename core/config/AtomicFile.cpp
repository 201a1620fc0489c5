/*
 * Replaces a file's contents all at once: write follows symlinks to the real target and writes the
 * bytes to a hidden temporary file beside it. It gives that file the old file's mode and owner,
 * flushes it to disk, renames it over the target, then flushes the directory. A failure before the
 * rename removes the temporary file and throws system_error naming the file, leaving the original
 * untouched.
 */
#include "config/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace parlo {

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), "Cannot write " + file.string());
}

// Loops because write may store fewer bytes than asked; EINTR retries, and other errors leave
// errno for the caller.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void syncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename already happened; durability of the entry is best effort
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path AtomicFile::resolveLinks(const std::filesystem::path& file) {
    std::filesystem::path current = file;
    // Up to 40 links are followed, then ELOOP; a relative target resolves against the link's own
    // directory.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(current, ec)) return current;
        auto target = std::filesystem::read_symlink(current, ec);
        if (ec) fail(ec.value(), file);
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    fail(ELOOP, file);
}

void AtomicFile::write(const std::filesystem::path& file, std::string_view bytes) {
    const auto target = resolveLinks(file);
    const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();

    // A new file gets owner-only permissions; a replaced one keeps its own permission bits.
    mode_t mode = 0600;
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing) {
        if (!S_ISREG(existing.st_mode)) fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL, file);
        // A rename would bypass the file's own write permission; keep a read-only file read-only.
        if (::access(target.c_str(), W_OK) != 0) fail(errno, file);
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        fail(errno, file);
    }

    std::string temp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    // The same directory keeps the rename on one file system, where it replaces the target in one
    // step.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail(errno, file);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(error, file);
    };
    if (!writeAll(fd, bytes)) abandon(errno);
    if (replacing) {
        // Keeps the owner when the superuser edits another user's file; refused, harmlessly, otherwise.
        [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
    }
    if (::fchmod(fd, mode) != 0) abandon(errno);
    // Flushed before the rename, so the target's name never points at data not yet on disk.
    if (::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, file);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, file);
    }
    syncDirectory(dir);
}

}  // namespace parlo
