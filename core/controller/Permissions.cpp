/*
 * Carries out the permission steps against the platform services: a blocking microphone request,
 * opening the Accessibility settings, running the platform's reset command, and reading and
 * writing the version marker. Each services-based step returns early, or false, when the services
 * pointer is null. didUpgrade compares the marker with the running version, and
 * recordCurrentVersion rewrites it.
 */
#include "controller/Permissions.h"

#include "identity/AppIdentity.h"
#include "config/AtomicFile.h"
#include "identity/BuildInfo.h"
#include "identity/PlatformTerms.h"
#include "ports/ChildProcess.h"
#include "text/Diagnostics.h"
#include "text/UnicodeText.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace parlo {

void Permissions::ensureMicrophone(const std::shared_ptr<PermissionServices>& services) {
    if (!services) return;
    switch (services->microphoneAuthorization()) {
    case MicrophoneAuthorization::authorized:
        Diagnostics::printLine("Microphone: granted");
        return;
    case MicrophoneAuthorization::denied:
        Diagnostics::printLine(PlatformTerms::current().microphoneDeniedLine);
        return;
    case MicrophoneAuthorization::notDetermined:
        break;
    }
    Diagnostics::printLine("Microphone: requesting...");
    // Shared with the completion, which may outlive this call if the platform answers twice.
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    services->requestMicrophoneAccess([answer](bool granted) {
        Diagnostics::printLine(std::string("Microphone: ") + (granted ? "granted" : "denied"));
        std::lock_guard lock(answer->mutex);
        answer->done = true;
        answer->arrived.notify_all();
    });
    // If the completion ran synchronously inside requestMicrophoneAccess, done is already true and
    // the predicate returns at once. The predicate also keeps a spurious wakeup from ending the
    // wait.
    std::unique_lock lock(answer->mutex);
    answer->arrived.wait(lock, [&] { return answer->done; });
}

void Permissions::openAccessibilitySettings(const std::shared_ptr<PermissionServices>& services) {
    if (services) services->openURL(services->accessibilitySettingsURL());
}

bool Permissions::resetAccessibility(const std::shared_ptr<PermissionServices>& services) {
    if (!services) return false;
    const auto command = services->accessibilityResetCommand();
    if (!command || command->empty()) return false;

    // The command's first element is the program and the rest are its arguments: {a, b, c} runs a
    // with b and c. The empty check above keeps front() and begin() + 1 valid.
    const std::vector<std::string> arguments(command->begin() + 1, command->end());
    ChildProcess::Options options;
    options.passOutputThrough = true;
    // A launch failure, reported as std::system_error, counts as a failed reset instead of
    // escaping to the setup.
    try {
        return ChildProcess::run(command->front(), arguments, options).succeeded();
    } catch (const std::system_error&) {
        return false;
    }
}

bool Permissions::didUpgrade(const std::filesystem::path& versionFile, std::string_view currentVersion) {
    // A missing file, a directory or a read error all leave the text empty.
    std::string bytes;
    try {
        std::ifstream in(versionFile, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        bytes.clear();  // the stream library reports read errors by throwing
    }
    // Only valid UTF-8 is trimmed and compared; anything else counts like a missing marker. So a
    // first run with no marker is no upgrade, while a marker "1.0" against a running "1.1" is one.
    const std::string marker = UnicodeText::isValidUTF8(bytes) ? UnicodeText::trimmed(bytes) : std::string();
    return !marker.empty() && marker != currentVersion;
}

void Permissions::recordCurrentVersion(const std::filesystem::path& file, std::string_view version) {
    const std::filesystem::path parent = file.parent_path();
    // A bare file name has no parent, and nothing is created. The support directory goes through
    // AppIdentity's own creation routine; any other parent is created with all its missing
    // ancestors.
    if (!parent.empty()) {
        if (parent == AppIdentity::supportDirectory()) AppIdentity::createSupportDirectory();
        else std::filesystem::create_directories(parent);
    }
    AtomicFile::write(file, version);
}

void Permissions::recordCurrentVersion() {
    try {
        recordCurrentVersion(versionFile(), BuildInfo::version);
    } catch (const std::exception& error) {
        Diagnostics::printLine(std::string("Accessibility: could not record current version: ") + error.what());
    }
}

std::filesystem::path Permissions::versionFile() {
    return AppIdentity::supportDirectory() / ".last-version";
}

}  // namespace parlo
