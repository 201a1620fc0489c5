/*
 * Works out where the per-user support directory lives and creates it. supportDirectory builds the
 * path from XDG_DATA_HOME or a home directory. createSupportDirectory makes the parents, then the
 * final directory with mode 0700.
 */
#include "identity/AppIdentity.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace parlo {

namespace {

// HOME is used when set and non-empty, then the password entry of the real user ID, then "/", so
// the result is never empty.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path AppIdentity::supportDirectory() {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME such as "data" is ignored and ~/.local/share is used instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
        base = xdg;
    else
        base = homeDirectory() / ".local" / "share";
    return base / std::string(name);
}

std::filesystem::path AppIdentity::createSupportDirectory() {
    const auto dir = supportDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) throw std::system_error(ec, "Cannot create " + dir.parent_path().string());
    // Only the last component is made by mkdir, so only it gets 0700; parents made above keep
    // their default modes.
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // mkdir honours the umask; the directory must end up exactly owner-only.
        if (::chmod(dir.c_str(), 0700) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot protect " + dir.string());
        return dir;
    }
    // errno is kept before is_directory runs. A non-directory already at the path is reported with
    // EEXIST.
    const int error = errno;
    if (error == EEXIST && std::filesystem::is_directory(dir, ec)) return dir;
    throw std::system_error(error, std::generic_category(), "Cannot create " + dir.string());
}

}  // namespace parlo
