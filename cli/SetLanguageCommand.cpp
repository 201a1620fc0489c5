#include "SetLanguageCommand.h"

#include "Console.h"
#include "config/Config.h"

namespace parlo::cli {

void cmdSetLanguage(const std::string& code) {
    const auto name = Config::languageName(code);
    if (!name)
        failWith({"Error: Unknown language '" + code + "'",
                  "Available: auto, en, fr, de, es, zh, ja, ko, pt, it, nl, ru, ..."});
    Config config = Config::load();
    config.language = code;
    try {
        config.save();
    } catch (const std::exception& error) {
        failWith({std::string("Error saving config: ") + error.what()});
    }
    printLine("Language set to: " + *name + " (" + code + ")");
}

}  // namespace parlo::cli
