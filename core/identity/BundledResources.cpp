/*
 * Finds the application bundle from the running executable's path and derives the engine and model
 * locations from it. bundleURL keeps the bundle in a process-wide path behind a mutex and computes
 * it on first use unless setBundleURL stored one. The other lookups call bundleURL each time, so a
 * replacement affects every later lookup.
 */
#include "identity/BundledResources.h"

#include <mutex>
#include <unistd.h>

namespace parlo {

namespace {

std::mutex& bundleMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until first read or replacement.
std::filesystem::path& bundleStorage() {
    static std::filesystem::path bundle;
    return bundle;
}

// When /proc/self/exe cannot be read, the current directory joined with "parlo" stands in for the
// executable.
std::filesystem::path runningExecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec) / "parlo";
    return exe;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::filesystem::path BundledResources::bundleFor(const std::filesystem::path& executable) {
    // Example: /Apps/X.app/Contents/MacOS/parlo gives /Apps/X.app, while /usr/bin/parlo gives
    // /usr/bin.
    const auto macos = executable.parent_path();
    const auto contents = macos.parent_path();
    const auto bundle = contents.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" && endsWith(bundle.filename().string(), ".app"))
        return bundle;
    return macos;
}

std::filesystem::path BundledResources::bundleURL() {
    std::lock_guard lock(bundleMutex());
    auto& bundle = bundleStorage();
    // An empty stored path means "not yet found", so setBundleURL with an empty path makes the
    // next call look it up again.
    if (bundle.empty()) bundle = bundleFor(runningExecutable());
    return bundle;
}

void BundledResources::setBundleURL(std::filesystem::path bundle) {
    std::lock_guard lock(bundleMutex());
    bundleStorage() = std::move(bundle);
}

std::filesystem::path BundledResources::engineURL() {
    return bundleURL() / "Contents" / "Helpers" / "whisper-cli";
}

std::filesystem::path BundledResources::modelsDirectory() {
    return bundleURL() / "Contents" / "Resources" / "models";
}

std::optional<std::string> BundledResources::enginePath() {
    const auto path = engineURL();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // access checks execute permission for the real user ID, so a file that exists but cannot be
    // run yields nullopt.
    if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
    return path.string();
}

std::optional<std::string> BundledResources::modelPath(const std::string& fileName) {
    const auto path = modelsDirectory() / fileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return path.string();
}

}  // namespace parlo
