/*
 * Checks the fixed identity constants, where the per-user support directory lives and how it is
 * created, and how BundledResources derives the bundle, engine and model locations from an
 * executable path. The bundle location is process-wide state changed through setBundleURL. Tests
 * that replace it hold a BundleGuard, which puts the earlier value back when the test ends.
 * Filesystem cases run inside a TempHome.
 */
#include "identity/AppIdentity.h"
#include "identity/BundledResources.h"
#include "config/Config.h"
#include "identity/BuildInfo.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// Creates parent directories, writes one byte and then sets the mode, so the file exists with
// exactly the permissions a case needs.
void touch(const fs::path& file, fs::perms perms) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    fs::permissions(file, perms);
}

// Unlike lstat, stat follows links; the result is masked to the permission bits.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Restores the bundle for the tests that follow.
struct BundleGuard {
    // Captured when the guard is built, before the test replaces the bundle.
    fs::path saved = BundledResources::bundleURL();
    ~BundleGuard() { BundledResources::setBundleURL(saved); }
};

TEST(AppIdentity, NamesAndIdentifiers) {
    EXPECT_EQ(AppIdentity::name, "Parlo");
    EXPECT_EQ(AppIdentity::executableName, "parlo");
    EXPECT_NE(AppIdentity::bundleIdentifier, AppIdentity::predecessorBundleIdentifier);
    // Both are claimed and looked up on the session bus, so each must be a well-known bus name.
    const std::regex busName(R"(^[A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+$)");
    // The pattern requires two or more dot-separated elements, none starting with a digit. The
    // length is capped at 255.
    for (const std::string_view identifier :
         {AppIdentity::bundleIdentifier, AppIdentity::predecessorBundleIdentifier}) {
        EXPECT_TRUE(std::regex_match(std::string(identifier), busName)) << identifier;
        EXPECT_LE(identifier.size(), 255u) << identifier;
    }
    EXPECT_EQ(BuildInfo::version, "0.1.0");
}

// XDG_DATA_HOME is used only when it is an absolute path. An empty, relative or unset value falls
// back to .local/share under the home. The config file is config.json inside the chosen directory
// in every case.
TEST(AppIdentity, SupportDirectoryFollowsXdgDataHome) {
    test::TempHome home;
    const fs::path fallback = home.path() / ".local/share/Parlo";
    const std::vector<std::pair<std::optional<std::string>, fs::path>> cases{
        {"/srv/data", "/srv/data/Parlo"},
        {"", fallback},
        {"relative/data", fallback},
        {std::nullopt, fallback},
    };
    for (const auto& [xdg, expected] : cases) {
        if (xdg) ::setenv("XDG_DATA_HOME", xdg->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(AppIdentity::supportDirectory(), expected) << xdg.value_or("(unset)");
        EXPECT_EQ(Config::configFile(), expected / "config.json");
    }
}

// With the umask cleared, the new directory is still 0700, so its mode does not depend on the
// umask. A directory that already exists keeps the mode it has.
TEST(AppIdentity, CreatedSupportDirectoryIsPrivateWhateverTheUmask) {
    test::TempHome home;
    const mode_t previous = ::umask(0);
    const fs::path dir = AppIdentity::createSupportDirectory();
    ::umask(previous);
    EXPECT_EQ(dir, home.supportDir());
    EXPECT_EQ(modeOf(dir), 0700u);

    // An existing directory is the user's: its mode stays.
    fs::permissions(dir, fs::perms(0750));
    EXPECT_EQ(AppIdentity::createSupportDirectory(), dir);
    EXPECT_EQ(modeOf(dir), 0750u);
}

// A file at the directory's path makes creation throw a system_error whose message includes that
// path.
TEST(AppIdentity, SupportDirectoryBlockedByAFileIsAnError) {
    test::TempHome home;
    touch(home.supportDir(), fs::perms(0600));
    try {
        AppIdentity::createSupportDirectory();
        FAIL() << "expected an error";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(home.supportDir().string()), std::string::npos) << error.what();
    }
}

// A path of the form X.app/Contents/MacOS/exe maps to the .app directory. Anything else maps to
// the executable's own directory, including near matches without .app or without Contents.
TEST(BundledResources, BundleOfAnExecutable) {
    const std::vector<std::pair<fs::path, fs::path>> cases{
        {"/Applications/Parlo.app/Contents/MacOS/parlo", "/Applications/Parlo.app"},
        {"/opt/x/Other.app/Contents/MacOS/parlo", "/opt/x/Other.app"},
        {"/usr/local/bin/parlo", "/usr/local/bin"},
        {"/opt/Parlo/Contents/MacOS/parlo", "/opt/Parlo/Contents/MacOS"},  // no .app: just the folder
        {"/opt/Parlo.app/MacOS/parlo", "/opt/Parlo.app/MacOS"},
    };
    for (const auto& [exe, bundle] : cases) EXPECT_EQ(BundledResources::bundleFor(exe), bundle) << exe;
}

TEST(BundledResources, RunningOutsideABundleUsesTheExecutablesDirectory) {
    // On Linux /proc/self/exe links to the running test binary, which sits outside any .app, so
    // the bundle is its directory.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(BundledResources::bundleURL(), exe.parent_path());
}

// enginePath is set only when Contents/Helpers/whisper-cli exists with the execute bit and is not
// a directory. A missing file, a 0644 file and a directory all give nullopt.
TEST(BundledResources, EngineNeedsTheExecuteBit) {
    BundleGuard guard;
    test::TempHome home;
    const fs::path bundle = home.path() / "Parlo.app";
    BundledResources::setBundleURL(bundle);
    EXPECT_EQ(BundledResources::engineURL(), bundle / "Contents/Helpers/whisper-cli");
    EXPECT_EQ(BundledResources::enginePath(), std::nullopt);

    touch(BundledResources::engineURL(), fs::perms(0644));
    EXPECT_EQ(BundledResources::enginePath(), std::nullopt);
    fs::permissions(BundledResources::engineURL(), fs::perms(0755));
    EXPECT_EQ(BundledResources::enginePath(), (bundle / "Contents/Helpers/whisper-cli").string());

    fs::remove(BundledResources::engineURL());
    fs::create_directories(BundledResources::engineURL());  // a directory is no engine
    EXPECT_EQ(BundledResources::enginePath(), std::nullopt);
}

// modelPath matches the file name case-sensitively and only for files present in
// Contents/Resources/models. After setBundleURL, the directory and lookups follow the new bundle
// immediately.
TEST(BundledResources, ModelPathNeedsTheExactName) {
    BundleGuard guard;
    test::TempHome home;
    BundledResources::setBundleURL(home.path() / "A.app");
    touch(BundledResources::modelsDirectory() / "ggml-base.en.bin", fs::perms(0644));
    EXPECT_EQ(BundledResources::modelPath("ggml-base.en.bin"),
              (home.path() / "A.app/Contents/Resources/models/ggml-base.en.bin").string());
    EXPECT_EQ(BundledResources::modelPath("ggml-BASE.en.bin"), std::nullopt);
    EXPECT_EQ(BundledResources::modelPath("ggml-tiny.bin"), std::nullopt);

    // Derived places follow a replaced bundle at once.
    BundledResources::setBundleURL(home.path() / "B.app");
    EXPECT_EQ(BundledResources::modelsDirectory(), home.path() / "B.app/Contents/Resources/models");
    EXPECT_EQ(BundledResources::modelPath("ggml-base.en.bin"), std::nullopt);
}

}  // namespace
}  // namespace parlo
