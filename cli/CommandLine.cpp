/*
 * Builds the usage text and dispatches the first argument to the command functions. run()
 * line-buffers the streams, prints usage with status 0 when no command is given, maps a launcher's
 * "-psn_" argument to start, and passes at most one operand on. The Desktop hooks reach set-hotkey
 * and status, and an empty hook means that question is skipped. Commands that return a status pass
 * it through; the rest end with 0, and an unknown command ends with 1.
 */
#include "CommandLine.h"

#include "AppBundleLaunch.h"
#include "Console.h"
#include "ParloApplication.h"
#include "DownloadModelCommand.h"
#include "GetHotkeyCommand.h"
#include "PttCommand.h"
#include "SetHotkeyCommand.h"
#include "SetLanguageCommand.h"
#include "SetModelCommand.h"
#include "StatusCommand.h"
#include "identity/AppIdentity.h"
#include "config/Config.h"
#include "identity/BuildInfo.h"
#include "identity/PlatformTerms.h"

#include <optional>
#include <string_view>
#include <vector>

namespace parlo::cli {

namespace {

// Ends in the indentation of the model list that usageText appends, so the first model continues
// this last line.
constexpr std::string_view kUsageBody =
    "\n"
    "\n"
    "USAGE:\n"
    "    parlo start              Start the dictation daemon\n"
    "    parlo set-hotkey <key>   Set the push-to-talk hotkey\n"
    "    parlo get-hotkey         Show current hotkey\n"
    "    parlo set-model <size>   Set the Whisper model\n"
    "    parlo set-language <code>  Set the language (e.g. en, fr, auto)\n"
    "    parlo download-model [size]  Download a Whisper model\n"
    "    parlo status             Show configuration and status\n"
    "    parlo --help             Show this help message\n"
    "\n"
    "HOTKEY EXAMPLES:\n"
    "    parlo set-hotkey globe             Globe/fn key (default)\n"
    "    parlo set-hotkey rightoption        Right Option key\n"
    "    parlo set-hotkey f5                 F5 key\n"
    "    parlo set-hotkey ctrl+space         Ctrl + Space\n"
    "\n"
    "SILENCE:\n"
    "    A take without speech is not transcribed, and a phrase the engine makes up\n"
    "    from silence (\"Thank you.\") is not pasted. \"phantomFilter\": false in\n"
    "    config.json pastes everything.\n"
    "\n"
    "AVAILABLE MODELS:\n"
    "    ";

// Commands of this system's own, after the lines every copy of the usage text shares.
constexpr std::string_view kMoreCommands =
    "\n"
    "\n"
    "MORE COMMANDS:\n"
    "    parlo ptt press|release|toggle  Work the hotkey from a desktop shortcut (parlo ptt --help)\n"
    "    parlo --version          Show the version";

std::string versionText() { return std::string(AppIdentity::name) + " " + std::string(BuildInfo::version); }

}  // namespace

// With models {"a", "b"}, the list reads "a, b". The text has no final newline because printLine
// adds one.
std::string usageText() {
    std::string text = versionText() + ": " +
                       PlatformTerms::current().usageTagline + std::string(kUsageBody);
    const auto& models = Config::supportedModels();
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (i > 0) text += ", ";
        text += models[i];
    }
    return text + std::string(kMoreCommands);
}

void printUsage() { printLine(usageText()); }

int run(int argc, char** argv, const Desktop& desktop) {
    // Runs before any output, as Console.h requires.
    lineBufferStandardStreams();

    // Copies argv, including argv[0], so args[1] is the command and args[2] the operand. Any later
    // arguments are ignored.
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 2) {
        printUsage();
        return 0;
    }
    const std::string& rawCommand = args[1];
    // The desktop's launcher may hand a bundled application a process-serial-number argument.
    const std::string command = rawCommand.starts_with("-psn_") ? std::string("start") : rawCommand;
    const std::optional<std::string> operand = args.size() > 2 ? std::optional(args[2]) : std::nullopt;

    if (command == "start") {
        // Permissions belong to the application bundle, not to the terminal that typed the command.
        AppBundleLaunch::relaunchThroughAppBundleIfNeeded();
        return app::cmdStart(argc, argv);
    }
    if (command == "set-hotkey") {
        if (!operand) return failWith({"Usage: parlo set-hotkey <key>"});
        // The lambda captures a copy of the hook by value, so it does not depend on `desktop`
        // staying alive. An empty hook yields nullopt.
        const auto running = desktop.runningRoutes;
        return cmdSetHotkey(*operand, desktop.chosenHotkeyWarning,
                            [running] { return running ? running().hotkeyRoute : std::nullopt; });
    } else if (command == "set-model") {
        if (!operand) return failWith({"Usage: parlo set-model <size>"});
        return cmdSetModel(*operand);
    } else if (command == "set-language") {
        if (!operand) return failWith({"Usage: parlo set-language <code>", "Examples: en, fr, auto"});
        return cmdSetLanguage(*operand);
    } else if (command == "get-hotkey") {
        cmdGetHotkey();
    } else if (command == "download-model") {
        // With no operand, the model "base.en" is downloaded.
        return cmdDownloadModel(operand.value_or("base.en"));
    } else if (command == "ptt") {
        return cmdPtt(operand);
    } else if (command == "status") {
        // The probe returned by makeKeyboardProbe is a temporary that lives until the end of the
        // full expression, so the raw pointer stays valid for the whole cmdStatus call. Empty
        // hooks give a null pointer and a default RunningRoutes.
        cmdStatus(desktop.makeKeyboardProbe ? desktop.makeKeyboardProbe().get() : nullptr, desktop.probeRoutes,
                  desktop.runningRoutes ? desktop.runningRoutes() : app::RunningRoutes{});
    } else if (command == "--help" || command == "-h" || command == "help") {
        printUsage();
    } else if (command == "--version") {
        printLine(versionText());
    } else {
        printLine("Unknown command: " + command);
        printUsage();
        // An unknown command prints usage and returns 1.
        return 1;
    }
    return 0;
}

}  // namespace parlo::cli
