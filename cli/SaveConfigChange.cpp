/*
 * Runs a configuration change through Config::update and turns any std::exception it throws into a
 * printed error and a false result.
 */
#include "SaveConfigChange.h"

#include "Console.h"

#include <exception>
#include <string>

namespace parlo::cli {

bool saveConfigChange(const std::function<void(Config&)>& change) {
    try {
        Config::update(change);
        return true;
    } catch (const std::exception& error) {
        failWith({std::string("Error saving config: ") + error.what()});
        return false;
    }
}

}  // namespace parlo::cli
