#include "identity/InstalledResources.h"

#include "identity/BundledResources.h"

#include <initializer_list>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// The first of the paths, relative to the program's directory, that is a regular file.
std::optional<fs::path> firstFile(std::initializer_list<fs::path> relativePaths) {
    const fs::path programDirectory = BundledResources::bundleURL();
    for (const auto& relative : relativePaths) {
        std::error_code error;
        const fs::path candidate = (programDirectory / relative).lexically_normal();
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

// A build tree keeps the program in <sources>/build/cli/.
std::optional<fs::path> InstalledResources::helpPage() {
    return firstFile({"../share/doc/parlo/README.md", "../README.md", "../../README.md"});
}

std::optional<fs::path> InstalledResources::engineInstaller() {
    return firstFile({"../share/parlo/install-whisper.sh", "../../scripts/install-whisper.sh"});
}

std::optional<fs::path> InstalledResources::phantomPhrases() {
    return firstFile({"../share/parlo/phantom-phrases.txt", "../../data/phantom-phrases.txt"});
}

}  // namespace parlo
