#include "linux/desktop/SystemLoginItem.h"

#include "identity/AppIdentity.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace parlo {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The program an Exec value starts: its first word, quotes and escapes undone.
std::string programOf(const std::string& exec) {
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < exec.size()) {
            word += exec[++i];
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (!word.empty()) break;
        } else {
            word += c;
        }
    }
    return word;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno ? errno : EIO, std::generic_category(), what);
}

}  // namespace

SystemLoginItem::SystemLoginItem() : SystemLoginItem(defaultAutostartDirectory(), currentExecutable()) {}

SystemLoginItem::SystemLoginItem(fs::path autostartDirectory, fs::path executable)
    : directory_(std::move(autostartDirectory)), executable_(std::move(executable)) {}

fs::path SystemLoginItem::defaultAutostartDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".config" / "autostart";
}

fs::path SystemLoginItem::currentExecutable() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

std::string SystemLoginItem::execLine(const fs::path& executable) {
    // Inside double quotes a backslash escapes ", `, $ and \; the entry's own string escapes then
    // double every backslash, and a % field code is written %%.
    std::string quoted = "\"";
    for (const char c : executable.string()) {
        if (c == '\\') quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$') quoted += std::string("\\\\") + c;
        else if (c == '%') quoted += "%%";
        else quoted += c;
    }
    return quoted + "\" start";
}

SystemLoginItem::Entry SystemLoginItem::inspect() const {
    std::ifstream in(entryFile());
    if (!in) return Entry::missing;
    bool inMainGroup = false;
    bool hidden = false;
    std::string program;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "Hidden") hidden = value == "true";
        if (key == "Exec") {
            // The entry's string escapes: \\ stands for one backslash.
            std::string unescaped;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                unescaped += value[i];
            }
            program = programOf(unescaped);
        }
    }
    if (fs::path(program).filename() != AppIdentity::executableName) return Entry::foreign;
    return hidden ? Entry::oursHidden : Entry::ours;
}

bool SystemLoginItem::isEnabled() const { return inspect() == Entry::ours; }

void SystemLoginItem::setEnabled(bool enabled) {
    const Entry entry = inspect();
    if (entry == Entry::foreign)
        throw std::runtime_error(entryFile().string() + " belongs to another application");
    if (!enabled) {
        if (entry == Entry::missing) return;
        std::error_code error;
        if (!fs::remove(entryFile(), error) && error) throw std::system_error(error, "remove " + entryFile().string());
        return;
    }
    if (entry == Entry::ours) return;
    if (executable_.empty()) throw std::runtime_error("the program's own path is unknown");

    std::error_code error;
    fs::create_directories(directory_, error);
    if (error) throw std::system_error(error, "create " + directory_.string());
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << AppIdentity::name << "\n"
         << "Comment=Push-to-talk voice dictation\n"
         << "Exec=" << execLine(executable_) << "\n"
         << "Icon=" << AppIdentity::bundleIdentifier << "\n"  // the installed icon's name
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    // Written beside the entry and renamed over it, so a half-written entry is never started.
    const fs::path temporary = directory_ / (".parlo.desktop." + std::to_string(::getpid()));
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) fail("write " + temporary.string());
        out << text.str();
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            fail("write " + temporary.string());
        }
    }
    fs::rename(temporary, entryFile(), error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::system_error(error, "rename to " + entryFile().string());
    }
}

}  // namespace parlo
