#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parlo::cli {

// Before the application starts from a terminal, hands the process over to the executable inside
// the application bundle, so that the desktop's microphone and accessibility grants belong to the
// application rather than to the terminal that typed the command. Main thread, before anything
// else runs.
class AppBundleLaunch {
public:
    // A program path containing this runs from inside a bundle.
    static constexpr std::string_view bundleMarker = ".app/Contents/MacOS/";

    // What the search looks at; current() reads it from this process.
    struct Process {
        std::string programPath;               // the first argument, as received
        std::optional<std::string> parloApp;   // $PARLO_APP
        std::filesystem::path homeDirectory;
        std::filesystem::path systemApplicationsDirectory = "/Applications";
        std::FILE* out = stdout;
        std::FILE* err = stderr;

        static Process current();
    };

    // Replaces the process image with the bundle's executable started as [its path, "start"], and
    // then does not return. Returns false, having printed why when something went wrong, whenever
    // the application should start in this process instead.
    static bool relaunchThroughAppBundleIfNeeded();
    static bool relaunchThroughAppBundleIfNeeded(const Process& process);

    // $PARLO_APP when something exists there, else Parlo.app in the program's directory or one of
    // its nine nearest ancestors, else in the user's and then the system's applications folder.
    static std::optional<std::filesystem::path> findDorvikAppBundle();
    static std::optional<std::filesystem::path> findDorvikAppBundle(const Process& process);
};

}  // namespace parlo::cli
