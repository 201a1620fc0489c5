#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace parlo {

// Where the application's own copy of the speech engine and its shipped models live. The bundle is
// the enclosing X.app when the executable sits in X.app/Contents/MacOS/, otherwise the directory
// that holds the executable.
class BundledResources {
public:
    static std::filesystem::path bundleURL();
    // Points the bundle elsewhere (tests use a prepared directory). Safe from any thread.
    static void setBundleURL(std::filesystem::path bundle);

    // Derived from the current bundleURL() on every call.
    static std::filesystem::path engineURL();        // Contents/Helpers/whisper-cli
    static std::filesystem::path modelsDirectory();  // Contents/Resources/models

    // engineURL() when a file there is executable by this user.
    static std::optional<std::string> enginePath();
    // modelsDirectory()/fileName when something exists there; fileName is used as given.
    static std::optional<std::string> modelPath(const std::string& fileName);

    // The bundle that an executable at this path belongs to, by the rule above.
    static std::filesystem::path bundleFor(const std::filesystem::path& executable);
};

}  // namespace parlo
