/*
 * Checks the code with Config::languageName before saving, so an unknown code leaves the stored
 * language untouched; the returned name goes into the confirmation line.
 */
#include "SetLanguageCommand.h"

#include "Console.h"
#include "SaveConfigChange.h"
#include "config/Config.h"

namespace parlo::cli {

int cmdSetLanguage(const std::string& code) {
    const auto name = Config::languageName(code);
    if (!name)
        return failWith({"Error: Unknown language '" + code + "'",
                         "Available: auto, en, fr, de, es, zh, ja, ko, pt, it, nl, ru, ..."});
    if (!saveConfigChange([&](Config& config) { config.language = code; })) return 1;
    printLine("Language set to: " + *name + " (" + code + ")");
    return 0;
}

}  // namespace parlo::cli
