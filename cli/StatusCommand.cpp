#include "StatusCommand.h"

#include "Console.h"
#include "config/AppIdentity.h"
#include "config/Config.h"
#include "config/BuildInfo.h"
#include "config/HotkeyWarnings.h"
#include "config/InstalledResources.h"
#include "config/KeyCodes.h"
#include "linux/desktop/X11KeyMap.h"
#include "speech/ResidentEngine.h"
#include "speech/Transcriber.h"

#include <cstdio>

namespace parlo::cli {

namespace {

// Debian does not package the engine; the script that builds it comes with Parlo.
std::string engineHint() {
    const auto script = InstalledResources::engineInstaller();
    return "Warning: the speech engine whisper-cli is not installed. Build and install it with " +
           (script ? script->string() : std::string("scripts/install-whisper.sh from Parlo's sources")) +
           " (needs cmake, a C++ compiler and npm; takes about two minutes).";
}

}  // namespace

void cmdStatus() {
    const Config config = Config::load();
    printLine(std::string(AppIdentity::name) + " " + std::string(BuildInfo::version));
    printLine("Config:      " + (Config::configDir() / "config.json").string());
    printLine("Hotkey:      " + config.hotkeySummary());
    printLine("Model:       " + config.modelSize);
    printLine(std::string("Model ready: ") + (Transcriber::modelExists(config.modelSize) ? "yes" : "no"));
    const bool engineFound = Transcriber::findWhisperBinary().has_value();
    printLine(std::string("Engine:      ") + (engineFound ? "yes" : "no"));
    printLine("Language:    " + Config::languageName(config.language).value_or(config.language) + " (" +
              config.language + ")");
    printLine(std::string("Toggle:      ") +
              (config.toggleMode.value_or(false) ? "on (press to start/stop)" : "off (hold to talk)"));
    // Scripts read the first eight lines by position; additions go after them.
    printLine("Engine mode: " + ResidentEngine::describeMode(ResidentEngine::findHelper().has_value(),
                                                             config.effectiveEngineIdleMinutes()));
    if (!engineFound) std::fprintf(stderr, "%s\n", engineHint().c_str());
    // Without an X display there is no keyboard to ask about; say nothing.
    if (const auto hasFn = X11KeyMap::displayHasKey(KeyCodes::fn)) {
        if (const auto warning = HotkeyWarnings::missingFnKey(config, *hasFn))
            std::fprintf(stderr, "%s\n", warning->c_str());
    }
}

}  // namespace parlo::cli
