#include "StatusCommand.h"

#include "Console.h"
#include "config/AppIdentity.h"
#include "config/Config.h"
#include "config/BuildInfo.h"
#include "speech/Transcriber.h"

namespace parlo::cli {

void cmdStatus() {
    const Config config = Config::load();
    printLine(std::string(AppIdentity::name) + " " + std::string(BuildInfo::version));
    printLine("Config:      " + (Config::configDir() / "config.json").string());
    printLine("Hotkey:      " + config.hotkeySummary());
    printLine("Model:       " + config.modelSize);
    printLine(std::string("Model ready: ") + (Transcriber::modelExists(config.modelSize) ? "yes" : "no"));
    printLine(std::string("Engine:      ") + (Transcriber::findWhisperBinary() ? "yes" : "no"));
    printLine("Language:    " + Config::languageName(config.language).value_or(config.language) + " (" +
              config.language + ")");
    printLine(std::string("Toggle:      ") +
              (config.toggleMode.value_or(false) ? "on (press to start/stop)" : "off (hold to talk)"));
}

}  // namespace parlo::cli
