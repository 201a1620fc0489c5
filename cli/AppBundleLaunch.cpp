/*
 * Decides whether a process started from a terminal should replace itself with the executable
 * inside the application bundle, and finds that bundle. Process::current gathers argv[0] from
 * /proc, $PARLO_APP and the home directory; the overloads that take a Process do all the work, so
 * a made-up Process can drive them. The relaunch returns false without an exec when argv[0]
 * already runs from a bundle, when no bundle is found, when the bundle has no executable, or when
 * the exec fails. Each message is flushed line by line to the Process streams.
 */
#include "AppBundleLaunch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "identity/AppIdentity.h"

namespace parlo::cli {

namespace {

std::filesystem::path userHomeDirectory() {
    // Falls back to the password database when HOME is unset or empty, and to "/" when that has no
    // entry either.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The first argument exactly as the process received it (argv[0]), which the kernel keeps.
std::string programPathOfThisProcess() {
    // /proc/self/cmdline separates arguments with NUL bytes, so reading up to the first NUL yields
    // argv[0]. If the file cannot be read, the result is empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

// For example, "  x.app \n" becomes "x.app". Text that is empty or all blanks gives an empty
// string.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, text.find_last_not_of(blanks) - begin + 1));
}

bool entryExists(const std::filesystem::path& path) {
    std::error_code ec;
    // With the error_code overload, an unreadable path counts as missing instead of throwing.
    return std::filesystem::exists(path, ec);
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    // Requires a regular file that this user may execute, so a directory with its execute bit set
    // is rejected.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string bundleName() { return std::string(AppIdentity::name) + ".app"; }

void writeLine(std::FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    // Flushing matters because execv replaces the process image and discards any unflushed stdio
    // buffers.
    std::fflush(stream);
}

}  // namespace

AppBundleLaunch::Process AppBundleLaunch::Process::current() {
    Process process;
    process.programPath = programPathOfThisProcess();
    if (const char* value = std::getenv("PARLO_APP")) process.parloApp = value;
    process.homeDirectory = userHomeDirectory();
    return process;
}

bool AppBundleLaunch::relaunchThroughAppBundleIfNeeded() { return relaunchThroughAppBundleIfNeeded(Process::current()); }

std::optional<std::filesystem::path> AppBundleLaunch::findDorvikAppBundle() {
    return findDorvikAppBundle(Process::current());
}

bool AppBundleLaunch::relaunchThroughAppBundleIfNeeded(const Process& process) {
    // The relaunched process gets the bundle's executable path as argv[0], which contains the
    // marker when the bundle path ends in ".app". That stops it from relaunching again.
    if (process.programPath.find(bundleMarker) != std::string::npos) return false;
    const auto bundle = findDorvikAppBundle(process);
    if (!bundle) return false;
    const std::string exe = (*bundle / "Contents" / "MacOS" / std::string(AppIdentity::executableName)).string();
    if (!isExecutableFile(exe)) {
        writeLine(process.err, "Error: app bundle executable not found at " + exe);
        return false;
    }
    writeLine(process.out, "Relaunching via " + bundle->string() + " so Microphone/Accessibility apply to " +
                               std::string(AppIdentity::name) + ", not the terminal.");
    std::string start = "start";
    std::string path = exe;
    // execv needs non-const char pointers, so local strings supply writable buffers. Only "start"
    // is passed on; any other original arguments are dropped.
    char* const argv[] = {path.data(), start.data(), nullptr};
    ::execv(exe.c_str(), argv);
    // execv returns only on failure. errno is saved before writeLine's stdio calls can change it.
    const int error = errno;
    writeLine(process.err, "Error: could not start " + bundleName() + ": " + std::string(std::strerror(error)));
    return false;
}

std::optional<std::filesystem::path> AppBundleLaunch::findDorvikAppBundle(const Process& process) {
    if (process.parloApp) {
        std::string path = trimmed(*process.parloApp);
        // The home directory replaces "~". For example, "~/X.app" with home /home/u becomes
        // "/home/u/X.app". Any existing entry is accepted, and an override that does not exist
        // falls through to the search.
        if (path == "~" || path.starts_with("~/")) path = process.homeDirectory.string() + path.substr(1);
        if (!path.empty() && entryExists(path)) return std::filesystem::path(path);
    }

    std::error_code ec;
    const auto program = std::filesystem::absolute(process.programPath, ec);
    // Resolving symbolic links starts the search from the program's real folder. If resolution
    // fails, the unresolved parent is used instead.
    auto directory = std::filesystem::weakly_canonical(program, ec).parent_path();
    if (ec) directory = program.parent_path();
    // Checks the starting folder and at most nine ancestors, and stops early at the root, whose
    // parent is itself.
    for (int level = 0; level < 10; ++level) {
        if (entryExists(directory / bundleName())) return directory / bundleName();
        const auto parent = directory.parent_path();
        if (parent == directory) break;
        directory = parent;
    }

    if (const auto user = process.homeDirectory / "Applications" / bundleName(); entryExists(user)) return user;
    if (const auto system = process.systemApplicationsDirectory / bundleName(); entryExists(system)) return system;
    return std::nullopt;
}

}  // namespace parlo::cli
