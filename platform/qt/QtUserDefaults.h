#pragma once

#include <filesystem>

#include "ports/UserDefaults.h"

namespace parlo {

// User defaults in the file that QSettings keeps for organisation and application "Parlo" (INI):
// $XDG_CONFIG_HOME/Parlo/Parlo.conf (~/.config/... when unset), top-level keys in [General]. Every
// call reads or writes the file afresh, so a value another process wrote is seen. Main thread.
class QtUserDefaults : public UserDefaults {
public:
    QtUserDefaults();
    explicit QtUserDefaults(std::filesystem::path file);

    // The file for the current environment.
    static std::filesystem::path defaultFileURL();

    // False when the key, the file or its text is missing or unreadable.
    bool boolForKey(const std::string& key) const override;
    // A file that cannot be written leaves a warning on standard error.
    void setBool(const std::string& key, bool value) override;

private:
    std::filesystem::path file_;
};

}  // namespace parlo
