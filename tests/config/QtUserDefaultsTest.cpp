/*
 * Tests that QtUserDefaults keeps the welcome-completed flag in the same file and INI text that
 * QSettings uses for organisation and application "Parlo", that the file's folder follows
 * XDG_CONFIG_HOME, and that reading gives false for anything but a stored true. Each test runs
 * under a TempHome, so the file lands inside a temporary home.
 */
#include "QtUserDefaults.h"

#include "support/ScopedEnvironment.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace parlo {
namespace {

constexpr const char* kWelcome = UserDefaults::welcomeCompletedKey;

TEST(QtUserDefaults, WelcomeCompletedIsWrittenWhereAndAsQSettingsKeepsIt) {
    test::TempHome home;
    const auto expected = home.path() / ".config/Parlo/Parlo.conf";
    // ASSERT rather than EXPECT, because the checks below read this exact path and would say
    // nothing if it were elsewhere.
    ASSERT_EQ(QtUserDefaults::defaultFileURL(), expected);
    // Qt's own choice for organisation and application "Parlo" (its native format here is INI).
    EXPECT_EQ(QSettings("Parlo", "Parlo").fileName().toStdString(), expected.string());

    QtUserDefaults defaults;
    EXPECT_FALSE(defaults.boolForKey(kWelcome));
    defaults.setBool(kWelcome, true);
    EXPECT_EQ(test::readFile(expected), "[General]\nwelcomeCompleted=true\n");
    // A fresh instance reads from disk, so this shows the value was written out and not only held
    // in memory.
    EXPECT_TRUE(QtUserDefaults().boolForKey(kWelcome));
    EXPECT_TRUE(QSettings("Parlo", "Parlo").value(kWelcome).toBool());
    defaults.setBool(kWelcome, false);
    EXPECT_FALSE(QtUserDefaults().boolForKey(kWelcome));
}

TEST(QtUserDefaults, WithoutXdgConfigHomeTheFileIsUnderDotConfig) {
    test::TempHome home;
    // Unset, the folder falls back to home/.config; set to home/cfg, the same Parlo/Parlo.conf
    // goes under it instead.
    test::ScopedEnvironment unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(QtUserDefaults::defaultFileURL(), home.path() / ".config/Parlo/Parlo.conf");
    test::ScopedEnvironment elsewhere("XDG_CONFIG_HOME", (home.path() / "cfg").string());
    EXPECT_EQ(QtUserDefaults::defaultFileURL(), home.path() / "cfg/Parlo/Parlo.conf");
}

TEST(QtUserDefaults, AnythingButAStoredTrueReadsFalse) {
    test::TempHome home;
    const auto file = home.path() / "Parlo.conf";
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        bool expected;
    };
    // The binary case passes its length, 14, because the literal starts with a NUL byte that would
    // otherwise end the std::string at once.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", "", false},
        {"other keys only", "[General]\nsomethingElse=true\n", false},
        {"stored false", "[General]\nwelcomeCompleted=false\n", false},
        {"not a truth value", "[General]\nwelcomeCompleted=maybe\n", false},
        {"binary junk", std::string("\x00\xff\xfe[General\n=\n", 14), false},
        {"stored true", "[General]\nwelcomeCompleted=true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file so no earlier case leaks into it;
        // std::filesystem::remove on a missing path just returns false.
        std::filesystem::remove(file);
        if (c.text) test::writeFile(file, *c.text);
        EXPECT_EQ(QtUserDefaults(file).boolForKey(kWelcome), c.expected);
    }
    // A folder where the file goes can be neither read nor written.
    std::filesystem::remove(file);
    // A directory at the file's own path makes setBool unable to write and boolForKey unable to
    // read, and the read still gives false.
    std::filesystem::create_directories(file);
    QtUserDefaults blocked(file);
    blocked.setBool(kWelcome, true);
    EXPECT_FALSE(blocked.boolForKey(kWelcome));
}

}  // namespace
}  // namespace parlo
