/*
 * Tests the Permissions helpers directly, without the controller. It covers reading and writing
 * the version marker that detects upgrades, the exit status of the accessibility reset tool, the
 * microphone lines printed to standard output, and opening the accessibility settings. The marker
 * tests run in a TempHome whose support directory holds the default marker file. The service tests
 * drive FakePermissionServices.
 */
#include "controller/Permissions.h"

#include "identity/BuildInfo.h"
#include "fakes/FakePermissionServices.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;

// Writes in binary so the bytes land exactly as given. The temporary stream closes at the end of
// the statement.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PermissionsUpgrade, MarkerContents) {
    test::TempHome home;
    const fs::path marker = home.path() / "marker";
    struct Case {
        std::optional<std::string> contents;  // absent: no file
        bool upgraded;
    };
    // The fourth row trims Unicode whitespace as well as ASCII spaces, tabs and line ends.
    const Case cases[] = {
        {"0.1.0", false},          {"0.1.0\n", false},         {" \t0.1.0\r\n", false},
        {"\u00a00.1.0\u2028", false}, {"0.0.9", true},          {"0.2.0\n", true},
        {"0.1.0.1", true},         {std::nullopt, false},      {"", false},
        {"   \n", false},          {"\xff\xfe" "0.2.0", false},  // not UTF-8: unreadable
    };
    for (const Case& c : cases) {
        // Cleared before each row so a row with no contents really has no file; removing a missing
        // path is not an error.
        fs::remove(marker);
        if (c.contents) writeFile(marker, *c.contents);
        EXPECT_EQ(Permissions::didUpgrade(marker, "0.1.0"), c.upgraded)
            << (c.contents ? *c.contents : "(no file)");
    }
    fs::create_directory(home.path() / "dir");
    EXPECT_FALSE(Permissions::didUpgrade(home.path() / "dir", "0.1.0"));
}

// The no-argument overload writes BuildInfo::version to .last-version in the support directory. It
// creates that directory with mode 0700 and prints nothing when it succeeds.
TEST(PermissionsUpgrade, RecordingCreatesThePrivateSupportDirectory) {
    test::TempHome home;
    ASSERT_FALSE(fs::exists(home.supportDir()));
    testing::internal::CaptureStdout();
    Permissions::recordCurrentVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(Permissions::versionFile(), home.supportDir() / ".last-version");
    EXPECT_EQ(readFile(home.supportDir() / ".last-version"), BuildInfo::version);
    struct stat info {};
    ASSERT_EQ(::stat(home.supportDir().c_str(), &info), 0);
    // Masks off the file-type bits to compare only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(Permissions::didUpgrade(Permissions::versionFile(), BuildInfo::version));

    // The two-argument overload writes the version it is given. Recording an older version makes
    // the next check report an upgrade. Writing to a/b/marker shows that missing parent
    // directories are created.
    Permissions::recordCurrentVersion(Permissions::versionFile(), "0.0.1");
    EXPECT_TRUE(Permissions::didUpgrade(Permissions::versionFile(), BuildInfo::version));
    Permissions::recordCurrentVersion(home.path() / "a/b/marker", "2.0");
    EXPECT_EQ(readFile(home.path() / "a/b/marker"), "2.0");
}

// The explicit-path overload throws std::system_error when a plain file sits where the support
// directory goes. The no-argument overload catches that and prints a line instead, leaving the
// file unchanged.
TEST(PermissionsUpgrade, UnwritableMarkerIsReportedNotThrown) {
    test::TempHome home;
    // A plain file where the support directory should be.
    fs::create_directories(home.supportDir().parent_path());
    writeFile(home.supportDir(), "not a directory");

    EXPECT_THROW(Permissions::recordCurrentVersion(Permissions::versionFile(), "0.1.0"),
                 std::system_error);
    testing::internal::CaptureStdout();
    Permissions::recordCurrentVersion();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 equal to 0 is a starts-with test.
    EXPECT_EQ(out.rfind("Accessibility: could not record current version: ", 0), 0u) << out;
    // Longer than the prefix plus its newline, so the printed reason is not empty.
    EXPECT_GT(out.size(), std::string("Accessibility: could not record current version: \n").size());
    EXPECT_EQ(readFile(home.supportDir()), "not a directory");
}

class PermissionsServices : public ::testing::Test {
protected:
    std::shared_ptr<test::FakePermissionServices> services =
        std::make_shared<test::FakePermissionServices>();
};

// resetAccessibility returns true only when the command runs and exits with status 0. A missing or
// empty command runs nothing. A missing executable, a non-zero exit (test on unequal strings), and
// a process killed by a signal all return false.
TEST_F(PermissionsServices, ResetRunsTheToolAndReportsItsExitStatus) {
    struct Case {
        std::optional<std::vector<std::string>> command;
        bool succeeded;
    };
    const Case cases[] = {
        {std::nullopt, false},  // no reset tool on this platform: nothing runs
        {std::vector<std::string>{}, false},
        {std::vector<std::string>{"/usr/bin/test", "reset", "=", "reset"}, true},
        {std::vector<std::string>{"/usr/bin/test", "reset", "=", "other"}, false},
        {std::vector<std::string>{"/nonexistent/reset-tool", "reset"}, false},
        {std::vector<std::string>{"/bin/sh", "-c", "kill -TERM $$"}, false},
    };
    for (const Case& c : cases) {
        services->resetCommand = c.command;
        EXPECT_EQ(Permissions::resetAccessibility(services), c.succeeded)
            << (c.command && !c.command->empty() ? c.command->back() : "(none)");
    }
}

TEST_F(PermissionsServices, MicrophoneLines) {
    struct Case {
        MicrophoneAuthorization status;
        bool grant;
        std::string output;
        int requests;
    };
    const Case cases[] = {
        {MicrophoneAuthorization::authorized, true, "Microphone: granted\n", 0},
        {MicrophoneAuthorization::denied, true,
         "Microphone: denied — grant in your desktop's settings → Privacy → Microphone\n", 0},
        {MicrophoneAuthorization::notDetermined, true,
         "Microphone: requesting...\nMicrophone: granted\n", 1},
        {MicrophoneAuthorization::notDetermined, false,
         "Microphone: requesting...\nMicrophone: denied\n", 1},
    };
    // A fresh fake for each row, so the request count starts at zero.
    for (const Case& c : cases) {
        auto fresh = std::make_shared<test::FakePermissionServices>();
        fresh->microphone = c.status;
        fresh->grantOnRequest = c.grant;
        testing::internal::CaptureStdout();
        // Returns only once the answer, given on another thread, has been printed.
        Permissions::ensureMicrophone(fresh);
        // Only notDetermined issues a request; the granted or denied answer follows
        // "requesting..." on a line of its own.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(fresh->requests, c.requests);
    }
}

TEST_F(PermissionsServices, OpensTheAccessibilitySettings) {
    Permissions::openAccessibilitySettings(services);
    EXPECT_EQ(services->opened, std::vector<std::string>{"settings:accessibility"});
}

}  // namespace
}  // namespace parlo
