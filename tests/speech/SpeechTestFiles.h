#pragma once

#include "identity/BundledResources.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace parlo::test {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// A temporary home plus a prepared, initially empty application bundle inside it, so neither the
// user's models nor an engine next to the test executable can leak into a search.
class SpeechSandbox {
public:
    SpeechSandbox() : previousBundle_(BundledResources::bundleURL()) {
        BundledResources::setBundleURL(bundle());
        std::filesystem::create_directories(bundle());
    }
    ~SpeechSandbox() { BundledResources::setBundleURL(previousBundle_); }
    SpeechSandbox(const SpeechSandbox&) = delete;
    SpeechSandbox& operator=(const SpeechSandbox&) = delete;

    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path bundle() const { return home_.path() / "Parlo.app"; }
    std::filesystem::path userModels() const { return home_.supportDir() / "models"; }
    std::filesystem::path bundleModels() const { return bundle() / "Contents/Resources/models"; }
    std::filesystem::path bundleEngine() const { return bundle() / "Contents/Helpers/whisper-cli"; }

private:
    TempHome home_;
    std::filesystem::path previousBundle_;
};

}  // namespace parlo::test
