#pragma once

#include <filesystem>
#include <optional>

namespace parlo {

// Files that come with Parlo but live outside the program: in an installed layout under the prefix
// that holds bin/parlo (<prefix>/share/...), in a build tree inside the sources next to the sources'
// copies. Both are found from BundledResources::bundleURL(), so a test can point them elsewhere.
// Stateless; any thread.
class InstalledResources {
public:
    // The README that the permission help opens: <prefix>/share/doc/parlo/README.md, else the
    // sources' README.md.
    static std::optional<std::filesystem::path> helpPage();
    // The script that builds and installs the speech engine: <prefix>/share/parlo/install-whisper.sh,
    // else the sources' scripts/install-whisper.sh.
    static std::optional<std::filesystem::path> engineInstaller();
    // The phrases the engine invents from silence: <prefix>/share/parlo/phantom-phrases.txt, else
    // the sources' data/phantom-phrases.txt.
    static std::optional<std::filesystem::path> phantomPhrases();
};

}  // namespace parlo
