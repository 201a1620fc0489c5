/*
 * Tests how AppBundleLaunch finds an app bundle for the running program and relaunches through it.
 * The fixture builds a scratch tree under a temporary home, and process() fills a Process record
 * that each test adjusts before calling findDorvikAppBundle or relaunchThroughAppBundleIfNeeded. A
 * successful relaunch replaces the calling process, so relaunch runs in a forked child. The
 * child's output goes to files, and the bundle's executable is a copy of the argument-recording
 * program, so the parent reads back the exit status, the printed text and the arguments the
 * relaunch passed.
 */
#include "AppBundleLaunch.h"

#include "support/ScopedEnvironment.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using cli::AppBundleLaunch;

// A scratch tree with a home, a system applications folder and helpers to lay out bundles.
class AppBundleLaunchTest : public ::testing::Test {
protected:
    // Everything the tests create lives below this subfolder of the temporary home, which keeps
    // the home's own Applications folder apart from the system one at root()/Applications.
    fs::path root() const { return home_.path() / "tree"; }

    // The home is the temporary home and the system applications folder points into the scratch
    // tree, so no bundle outside the test can be found; parloApp stays unset unless a test sets
    // it.
    AppBundleLaunch::Process process(const fs::path& program) const {
        AppBundleLaunch::Process p;
        p.programPath = program.string();
        p.homeDirectory = home_.path();
        p.systemApplicationsDirectory = root() / "Applications";
        return p;
    }

    // A bundle whose executable is the argument-recording stand-in.
    static fs::path makeBundle(const fs::path& bundle) {
        // Contents/MacOS/parlo is the path relaunch expects inside a bundle.
        // PARLO_RECORD_ARGUMENTS is a path fixed at build time, and overwrite_existing lets the
        // same bundle be made twice without throwing.
        const auto exe = bundle / "Contents/MacOS/parlo";
        fs::create_directories(exe.parent_path());
        fs::copy_file(PARLO_RECORD_ARGUMENTS, exe, fs::copy_options::overwrite_existing);
        // The mode must include execute bits: the start-in-place test shows that a 0644 file at
        // this path is reported as not found.
        fs::permissions(exe, fs::perms(0755));
        return bundle;
    }

    // A plain program file standing for the parlo a user typed.
    static fs::path makeProgram(const fs::path& path) {
        // Empty content is enough because the search only looks at this path and its folders and
        // never runs the file.
        test::writeFile(path, "");
        return path;
    }

    test::TempHome home_;
};

// Rules in order: PARLO_APP, after trimming blanks and expanding ~, if it names any existing path
// (even a plain file); then the program's folder and its ancestors, nearest first; then the home
// Applications folder; then the system one.
TEST_F(AppBundleLaunchTest, FindsTheBundleByTheFirstRuleThatYieldsOne) {
    const auto program = makeProgram(root() / "opt/parlo/bin/parlo");
    struct Case {
        const char* name;
        std::function<void()> layout;
        std::optional<std::string> parloApp;
        std::optional<fs::path> expected;
    };
    // Each case lays out its folders right before the call. The program file at
    // opt/parlo/bin/parlo stays for every case, so its ancestors are searched each time.
    const Case cases[] = {
        {"PARLO_APP with blanks around a home-relative path",
         [&] { fs::create_directories(home_.path() / "Builds/Parlo.app"); },
         " \t~/Builds/Parlo.app\n",
         home_.path() / "Builds/Parlo.app"},
        {"PARLO_APP may name a plain file", [&] { makeProgram(root() / "plain"); }, root().string() + "/plain",
         root() / "plain"},
        {"PARLO_APP that does not exist falls through to the program's folders",
         [&] { fs::create_directories(root() / "opt/Parlo.app"); }, root().string() + "/missing.app",
         root() / "opt/Parlo.app"},
        {"blank PARLO_APP is ignored", [&] { fs::create_directories(root() / "opt/parlo/bin/Parlo.app"); }, " \n",
         root() / "opt/parlo/bin/Parlo.app"},
        {"the nearest ancestor wins",
         [&] {
             // The program's folder is opt/parlo/bin, so opt/parlo is its first ancestor and root
             // its third; the nearer bundle must win.
             fs::create_directories(root() / "opt/parlo/Parlo.app");
             fs::create_directories(root() / "Parlo.app");
         },
         std::nullopt, root() / "opt/parlo/Parlo.app"},
        {"user applications folder before the system one",
         [&] {
             // Both folders hold a bundle, and the one under the home is expected.
             fs::create_directories(home_.path() / "Applications/Parlo.app");
             fs::create_directories(root() / "Applications/Parlo.app");
         },
         std::nullopt, home_.path() / "Applications/Parlo.app"},
        {"system applications folder", [&] { fs::create_directories(root() / "Applications/Parlo.app"); },
         std::nullopt, root() / "Applications/Parlo.app"},
        {"nothing anywhere", [] {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.layout();
        auto p = process(program);
        p.parloApp = c.parloApp;
        // The loop body also removes every path any case may create, so a layout cannot decide the
        // result of a later case.
        EXPECT_EQ(AppBundleLaunch::findDorvikAppBundle(p), c.expected);
        for (const auto& made : {home_.path() / "Builds", home_.path() / "Applications", root() / "plain",
                                 root() / "Parlo.app", root() / "opt/Parlo.app", root() / "opt/parlo/Parlo.app",
                                 root() / "opt/parlo/bin/Parlo.app", root() / "Applications"})
            fs::remove_all(made);
    }
}

// The program's folder is base/d0/…/d(depth-1). At depth 9 that is base/d0…d8, so d7 to d0 are
// ancestors 1 to 8 and base is the ninth and is found. At depth 10 base is the tenth and nothing
// is found, because neither applications folder holds a bundle.
TEST_F(AppBundleLaunchTest, SearchesTheProgramsFolderAndNineAncestorsOnly) {
    // The bundle sits in `root`; the program n folders below it.
    for (int depth : {9, 10}) {
        SCOPED_TRACE(depth);
        const auto base = root() / ("depth" + std::to_string(depth));
        fs::create_directories(base / "Parlo.app");
        fs::path folder = base;
        for (int i = 0; i < depth; ++i) folder /= "d" + std::to_string(i);
        const auto found = AppBundleLaunch::findDorvikAppBundle(process(makeProgram(folder / "parlo")));
        if (depth == 9) EXPECT_EQ(found, base / "Parlo.app");
        else EXPECT_EQ(found, std::nullopt);
    }
}

// Nothing above root()/bin holds a bundle and the system folder is moved away, so the result can
// only come from resolving the link into the bundle's executable.
TEST_F(AppBundleLaunchTest, FollowsALinkOnTheSearchPathIntoTheInstalledBundle) {
    const auto bundle = makeBundle(root() / "Applications/Parlo.app");
    fs::create_directories(root() / "bin");
    fs::create_symlink(bundle / "Contents/MacOS/parlo", root() / "bin/parlo");
    auto p = process(root() / "bin/parlo");
    p.systemApplicationsDirectory = root() / "nowhere";
    EXPECT_EQ(AppBundleLaunch::findDorvikAppBundle(p), bundle);
}

struct Outcome {
    // exitStatus stays -1 when the child did not exit normally, for example when it was killed by
    // a signal.
    int exitStatus = -1;  // 42: the stand-in ran; 0: relaunch returned false
    std::string out, err;
    std::vector<std::string> recorded;
};

// Runs the relaunch in a forked child, so a relaunch replaces the child and not the test.
Outcome relaunchInChild(AppBundleLaunch::Process process, const fs::path& scratch) {
    // The files are removed first so each call reads only what this child wrote.
    const auto outFile = scratch / "out.txt", errFile = scratch / "err.txt", record = scratch / "arguments.txt";
    for (const auto& file : {outFile, errFile, record}) fs::remove(file);
    // The variable is set before the fork, so the child and the program it may exec inherit it and
    // the recording lands in this scratch folder.
    test::ScopedEnvironment recordTo("PARLO_RECORD_ARGUMENTS", record.string());
    const pid_t pid = ::fork();
    if (pid == 0) {
        process.out = std::fopen(outFile.c_str(), "w");
        process.err = std::fopen(errFile.c_str(), "w");
        // If relaunch execs, the recording program ends the child with 42. If relaunch returns,
        // the child exits with 1 for true and 0 for false. fflush(nullptr) is needed because _exit
        // does not flush stdio buffers.
        const bool returned = AppBundleLaunch::relaunchThroughAppBundleIfNeeded(process);
        std::fflush(nullptr);
        ::_exit(returned ? 1 : 0);
    }
    Outcome outcome;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    outcome.out = test::readFile(outFile);
    outcome.err = test::readFile(errFile);
    // The recording program writes one argument per line, starting with its own path.
    std::istringstream lines(test::readFile(record));
    for (std::string line; std::getline(lines, line);) outcome.recorded.push_back(line);
    return outcome;
}

TEST_F(AppBundleLaunchTest, RelaunchesAsTheBundlesExecutableWithOnlyStart) {
    const auto bundle = makeBundle(root() / "Parlo.app");
    const auto program = makeProgram(root() / "bin/parlo");
    const auto outcome = relaunchInChild(process(program), home_.path());
    const auto exe = (bundle / "Contents/MacOS/parlo").string();
    EXPECT_EQ(outcome.exitStatus, 42);
    // Only the bundle executable's path and "start" are recorded, so none of the test runner's own
    // arguments are passed on.
    EXPECT_EQ(outcome.recorded, (std::vector<std::string>{exe, "start"}));
    EXPECT_EQ(outcome.out, "Relaunching via " + bundle.string() +
                               " so Microphone/Accessibility apply to Parlo, not the terminal.\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(AppBundleLaunchTest, StartsInPlaceWhenItCannotOrNeedNotRelaunch) {
    // A working bundle is within reach of every program path below.
    makeBundle(root() / "Parlo.app");
    const auto program = makeProgram(root() / "bin/parlo");
    // Three faulty bundles: Empty.app has no executable, Broken.app has an executable text file
    // that the system cannot run, and Plain.app has a file without execute permission.
    fs::create_directories(root() / "Empty.app");
    const auto notABinary = root() / "Broken.app/Contents/MacOS/parlo";
    test::writeFile(notABinary, "neither a program nor a script");
    fs::permissions(notABinary, fs::perms(0755));
    const auto notExecutable = root() / "Plain.app/Contents/MacOS/parlo";
    test::writeFile(notExecutable, "");
    fs::permissions(notExecutable, fs::perms(0644));

    struct Case {
        const char* name;
        fs::path program;
        std::optional<std::string> parloApp;
        std::string out, err;
    };
    // Except for the first two cases, PARLO_APP picks one of the faulty bundles, which overrides
    // the working bundle that root()/bin/parlo would otherwise find.
    const Case cases[] = {
        {"already inside some bundle", root() / "Other.app/Contents/MacOS/tool", std::nullopt, "", ""},
        {"no bundle anywhere", "/nonexistent/bin/parlo", std::nullopt, "", ""},
        {"bundle without the executable", program, (root() / "Empty.app").string(), "",
         "Error: app bundle executable not found at " + (root() / "Empty.app/Contents/MacOS/parlo").string() + "\n"},
        {"executable without permission to run", program, (root() / "Plain.app").string(), "",
         "Error: app bundle executable not found at " + notExecutable.string() + "\n"},
        {"the system refuses to run it", program, (root() / "Broken.app").string(),
         "Relaunching via " + (root() / "Broken.app").string() +
             " so Microphone/Accessibility apply to Parlo, not the terminal.\n",
         "Error: could not start Parlo.app: Exec format error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = process(c.program);
        p.parloApp = c.parloApp;
        // A nonexistent home means the home Applications folder cannot supply a bundle.
        p.homeDirectory = "/nonexistent";
        const auto outcome = relaunchInChild(p, home_.path());
        // Exit 0 means relaunch returned false in every case, including the exec failure, where
        // the relaunch message is printed before the error text from the failed exec.
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(outcome.recorded.empty());
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

}  // namespace
}  // namespace parlo
