#include "StatusCommand.h"

#include "Console.h"
#include "identity/AppIdentity.h"
#include "config/Config.h"
#include "identity/BuildInfo.h"
#include "config/HotkeyWarnings.h"
#include "identity/InstalledResources.h"
#include "keys/KeyCodes.h"
#include "ports/KeyboardProbe.h"
#include "speech/ResidentEngine.h"
#include "speech/Transcriber.h"
#include "text/Diagnostics.h"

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

void cmdStatus(KeyboardProbe* keyboard,
               const std::function<std::unique_ptr<RouteReport>(const HotkeyConfig&)>& probeRoutes,
               const app::RunningRoutes& running) {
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
    std::optional<std::string> paste = running.pasteRoute;
    // The running copy knows what the desktop gave it and whether `parlo ptt` has reached it.
    std::optional<std::string> hotkeyRoute = running.hotkeyRoute;
    bool firesConfiguredHotkey = true;
    if (const auto routes = probeRoutes ? probeRoutes(config.hotkey()) : nullptr) {
        if (!hotkeyRoute) hotkeyRoute = routes->firingHotkey(config.hotkeySummary(), std::nullopt);
        firesConfiguredHotkey = routes->firesConfiguredHotkey();
        // Only the running copy knows what the desktop answered it (a consent given or refused).
        if (!paste) paste = routes->pasteRoute().summary();
    }
    if (hotkeyRoute) printLine("Hotkey route: " + *hotkeyRoute);
    if (paste) printLine("Paste route:  " + *paste);
    if (!engineFound) Diagnostics::printErrorLine(engineHint());
    // Without an X display there is no keyboard to ask about, and where the desktop or the
    // compositor owns the key that fires, Parlo's own setting is not the user's concern: say nothing.
    if (const auto hasFn = keyboard && firesConfiguredHotkey ? keyboard->hasKey(KeyCodes::fn) : std::nullopt) {
        if (const auto warning = HotkeyWarnings::missingFnKey(config, *hasFn))
            Diagnostics::printErrorLine(*warning);
    }
}

}  // namespace parlo::cli
