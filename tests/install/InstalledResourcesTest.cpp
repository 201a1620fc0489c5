/*
 * Checks that InstalledResources finds the help README and the install-whisper.sh engine installer
 * next to the program directory that BundledResources reports, under an installed prefix, inside a
 * source build and with nothing beside the program. It also checks that LinuxPermissionServices
 * builds its help URL from that README, or falls back to the project homepage. ProgramIn points
 * the bundle URL at a test tree and puts the previous URL back when destroyed, and each case gets
 * its own TempHome tree, so files from one layout cannot satisfy another.
 */
#include "identity/BundledResources.h"
#include "identity/BuildInfo.h"
#include "identity/InstalledResources.h"
#include "linux/desktop/LinuxPermissionServices.h"

#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// Points the program's directory at a prepared tree for the life of the object.
class ProgramIn {
public:
    // The previous URL is captured in the initialiser, before setBundleURL runs, so the destructor
    // can restore it; the directory is created because some programs, such as elsewhere/bin, have
    // no file listed inside them.
    explicit ProgramIn(const fs::path& directory) : saved_(BundledResources::bundleURL()) {
        fs::create_directories(directory);
        BundledResources::setBundleURL(directory);
    }
    ~ProgramIn() { BundledResources::setBundleURL(saved_); }
    // Copies are deleted so the saved URL is restored by one destructor only.
    ProgramIn(const ProgramIn&) = delete;
    ProgramIn& operator=(const ProgramIn&) = delete;

private:
    fs::path saved_;
};

TEST(InstalledResources, FoundFromTheProgramInEveryLayout) {
    struct Case {
        std::string name;
        std::vector<std::string> files;  // relative to the tree's root
        std::string programDirectory;
        std::string helpPage;  // expected, relative to the root; empty: none
        std::string installer;
    };
    const std::vector<Case> cases{
        {"installed under a prefix",
         {"usr/bin/parlo", "usr/share/doc/parlo/README.md", "usr/share/parlo/install-whisper.sh"},
         "usr/bin", "usr/share/doc/parlo/README.md", "usr/share/parlo/install-whisper.sh"},
        {"built inside the sources",
         {"src/build/cli/parlo", "src/README.md", "src/scripts/install-whisper.sh"},
         "src/build/cli", "src/README.md", "src/scripts/install-whisper.sh"},
        {"the installed copy wins over stray sources",
         {"opt/bin/parlo", "opt/share/doc/parlo/README.md", "opt/README.md"},
         "opt/bin", "opt/share/doc/parlo/README.md", ""},
        {"a folder instead of a file is not a page",
         {"usr/bin/parlo", "usr/share/doc/parlo/README.md/stray"}, "usr/bin", "", ""},
        {"a program on its own", {"home/me/parlo"}, "home/me", "", ""},
    };
    for (const auto& c : cases) {
        test::TempHome tree;
        for (const auto& file : c.files) test::writeFile(tree.path() / file, "x");
        // Declared after tree, so it is destroyed first and the bundle URL is restored before the
        // tree goes away.
        ProgramIn program(tree.path() / c.programDirectory);
        const auto expected = [&](const std::string& relative) {
            return relative.empty() ? std::optional<fs::path>() : std::optional<fs::path>(tree.path() / relative);
        };
        EXPECT_EQ(InstalledResources::helpPage(), expected(c.helpPage)) << c.name;
        EXPECT_EQ(InstalledResources::engineInstaller(), expected(c.installer)) << c.name;
    }
}

// The Accessibility and microphone help open the installed README, else the project's page.
TEST(InstalledResources, PermissionHelpOpensTheInstalledReadme) {
    test::TempHome tree;
    test::writeFile(tree.path() / "usr/share/doc/parlo/README.md", "# Parlo\n");
    {
        // The inner scope ends this ProgramIn before the next one is built, so the second one
        // saves the original URL rather than this tree's bin.
        ProgramIn program(tree.path() / "usr/bin");
        EXPECT_EQ(LinuxPermissionServices::defaultHelpURL(),
                  "file://" + (tree.path() / "usr/share/doc/parlo/README.md").string());
        EXPECT_EQ(LinuxPermissionServices().accessibilitySettingsURL(), LinuxPermissionServices::defaultHelpURL());
    }
    // There is no share/doc beside elsewhere/bin, so the help URL falls back to the homepage.
    ProgramIn program(tree.path() / "elsewhere/bin");
    EXPECT_EQ(LinuxPermissionServices::defaultHelpURL(), std::string(BuildInfo::homepageURL));
}

}  // namespace
}  // namespace parlo
