/*
 * Checks the autostart entry that starts the program at login. It covers where the entry's folder
 * is found and what the written desktop entry holds for a path full of awkward characters. It also
 * checks that disabling removes only this entry, and that a hidden entry reads as off while an
 * entry running some other command is refused either way. The last test makes write failures
 * surface as system errors. Each test runs inside a temporary home.
 */
#include "linux/desktop/SystemLoginItem.h"

#include "support/OrdinaryUser.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// Reads a whole file into a string. When the file cannot be opened, nothing is copied and the
// result is empty.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SystemLoginItem, TheDefaultFolderFollowsXdgConfigHome) {
    test::TempHome home;
    EXPECT_EQ(SystemLoginItem::defaultAutostartDirectory(), home.path() / ".config" / "autostart");
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(SystemLoginItem::defaultAutostartDirectory(), home.path() / ".config" / "autostart");
    EXPECT_TRUE(SystemLoginItem::currentExecutable().is_absolute());
}

TEST(SystemLoginItem, EnablingWritesAnEntryThatStartsThisProgramAndDisablingRemovesIt) {
    test::TempHome home;
    const fs::path folder = home.path() / "autostart";
    // The space, quote, dollar, backslash and percent each need a different kind of escaping in
    // the Exec key.
    const fs::path program = home.path() / "odd dir" / "a\"b$c\\d%e" / "parlo";
    SystemLoginItem item(folder, program);
    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(false);  // nothing there: nothing happens

    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    const std::string entry = read(folder / "parlo.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
    // The expected text shows two layers of escaping. Inside the quoted argument, a quote, dollar
    // or backslash gets a backslash in front. Then every backslash is doubled for the file's
    // string syntax. So a quote appears as two backslashes and a quote, a dollar as two
    // backslashes and a dollar, and one backslash as four, while a percent is simply doubled.
    EXPECT_NE(entry.find("Exec=\"" + (home.path() / "odd dir").string() + "/a\\\\\"b\\\\$c\\\\\\\\d%%e/parlo\" start\n"),
              std::string::npos)
        << entry;
    // The package installs the icon under the application's identifier, not the program's name.
    EXPECT_NE(entry.find("\nIcon=org.parlo.desktop\n"), std::string::npos) << entry;
    // Only our file is in the folder: nothing half-written was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Another entry placed beside this one must survive disabling untouched.
    std::ofstream(folder / "other.desktop") << "[Desktop Entry]\nExec=other\n";
    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(fs::exists(folder / "parlo.desktop"));
    EXPECT_TRUE(fs::exists(folder / "other.desktop"));
}

TEST(SystemLoginItem, HiddenEntriesAreOffAndForeignOnesAreNeverTouched) {
    test::TempHome home;
    const fs::path folder = home.path() / "autostart";
    fs::create_directories(folder);
    SystemLoginItem item(folder, "/usr/bin/parlo");

    // An entry of this name marked Hidden reads as off, even though its Exec line names a
    // different path. Enabling takes it over and rewrites it.
    std::ofstream(folder / "parlo.desktop") << "[Desktop Entry]\nExec=/opt/parlo/parlo start\nHidden=true\n";
    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());

    // An entry whose command belongs to another program is left byte for byte. Enabling and
    // disabling both throw instead of overwriting or deleting it.
    const std::string foreign = "[Desktop Entry]\nExec=/usr/bin/someone-else --parlo\n";
    std::ofstream(folder / "parlo.desktop") << foreign;
    EXPECT_FALSE(item.isEnabled());
    EXPECT_THROW(item.setEnabled(true), std::exception);
    EXPECT_THROW(item.setEnabled(false), std::exception);
    EXPECT_EQ(read(folder / "parlo.desktop"), foreign);
}

TEST(SystemLoginItem, AnUnwritableFolderFails) {
    test::TempHome home;
    const fs::path folder = home.path() / "autostart";
    fs::create_directories(folder);
    // Read and execute only, so creating the entry file inside the folder fails.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Folder permissions only stop an unprivileged process, so the body runs as an ordinary user.
    test::asOrdinaryUser(home, [&] {
        SystemLoginItem item(folder, "/usr/bin/parlo");
        EXPECT_THROW(item.setEnabled(true), std::system_error);
        EXPECT_FALSE(item.isEnabled());
        // This folder's parent becomes a regular file before enabling, so creating the folder
        // itself fails.
        SystemLoginItem missingParent(home.path() / "file-not-folder" / "autostart", "/usr/bin/parlo");
        std::ofstream(home.path() / "file-not-folder") << "x";
        EXPECT_THROW(missingParent.setEnabled(true), std::system_error);
    });
}

}  // namespace
}  // namespace parlo
