#pragma once

#include "windows/LoginItemControlling.h"

#include <filesystem>

namespace parlo {

// Start at login through the XDG autostart folder: a parlo.desktop entry there that runs this
// program with "start". Enabled means the entry exists, is ours (its command runs a program named
// parlo) and is not hidden. Another application's entry of the same name is never changed or
// removed. Stateless apart from the two paths; callable from any thread.
class SystemLoginItem : public LoginItemControlling {
public:
    // The user's autostart folder and this executable.
    SystemLoginItem();
    SystemLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable);

    bool isEnabled() const override;
    // Throws std::system_error (or std::runtime_error for another application's entry).
    void setEnabled(bool enabled) override;

    std::filesystem::path entryFile() const { return directory_ / "parlo.desktop"; }

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when it is unset, empty or relative.
    static std::filesystem::path defaultAutostartDirectory();
    // The running program's absolute path.
    static std::filesystem::path currentExecutable();
    // The Exec value for a program path: quoted and escaped as desktop entries want it.
    static std::string execLine(const std::filesystem::path& executable);

private:
    enum class Entry { missing, ours, oursHidden, foreign };
    Entry inspect() const;

    std::filesystem::path directory_;
    std::filesystem::path executable_;
};

}  // namespace parlo
