#include "GnomeCustomShortcut.h"

#include "keys/KeyCodes.h"

#include <gio/gio.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

namespace parlo {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

std::string stringOf(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string text = value;
    g_free(value);
    return text;
}

}  // namespace

bool GnomeCustomShortcut::available() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    for (const char* id : {schema, entrySchema}) {
        GSettingsSchema* found = g_settings_schema_source_lookup(source, id, TRUE);
        if (!found) return false;
        g_settings_schema_unref(found);
    }
    return true;
}

CustomShortcut::Outcome GnomeCustomShortcut::create(const HotkeyConfig& hotkey) {
    // GSettings aborts on a schema it does not know.
    if (!available())
        return {{}, std::string("GNOME's keyboard shortcut settings (") + schema + ") are not installed"};
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return {{}, "Parlo cannot find its own program: " + error.message()};
    const Settings list(g_settings_new(schema));
    gchar** paths = g_settings_get_strv(list.get(), "custom-keybindings");
    std::vector<const gchar*> updated;
    bool listed = false;
    for (gchar** p = paths; *p; ++p) {
        listed = listed || std::string(*p) == path;
        updated.push_back(*p);
    }
    if (!listed) {
        updated.push_back(path);
        updated.push_back(nullptr);
        g_settings_set_strv(list.get(), "custom-keybindings", updated.data());
    }
    g_strfreev(paths);

    const Settings entry(g_settings_new_with_path(entrySchema, path));
    gchar* quoted = g_shell_quote(program.c_str());
    g_settings_set_string(entry.get(), "name", "Parlo");
    g_settings_set_string(entry.get(), "command", (std::string(quoted) + " ptt toggle").c_str());
    g_free(quoted);
    std::string key = stringOf(entry.get(), "binding");
    if (key.empty()) {
        key = acceleratorOf(hotkey);
        g_settings_set_string(entry.get(), "binding", key.c_str());
    }
    g_settings_sync();
    return {key, {}};
}

std::string GnomeCustomShortcut::acceleratorOf(const HotkeyConfig& hotkey) {
    const std::string fallback = "F5";
    const auto& names = KeyCodes::codeToName();
    const auto named = names.find(hotkey.keyCode);
    if (named == names.end()) return fallback;
    const std::string& name = named->second;
    std::string key;
    if (name.size() > 1 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1])))
        key = "F" + name.substr(1);
    else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        key = name;
    else if (name == "space")
        key = "space";
    // A letter or the space bar alone would stop the user typing it.
    if (key.empty() || ((key.size() == 1 || key == "space") && hotkey.modifiers.empty())) return fallback;

    std::string accelerator;
    const std::uint64_t flags = hotkey.modifierFlags();
    const std::pair<std::uint64_t, const char*> modifiers[] = {{ModifierFlag::control, "<Control>"},
                                                               {ModifierFlag::shift, "<Shift>"},
                                                               {ModifierFlag::option, "<Alt>"},
                                                               {ModifierFlag::command, "<Super>"}};
    std::uint64_t known = 0;
    for (const auto& [flag, text] : modifiers) {
        known |= flag;
        if (flags & flag) accelerator += text;
    }
    // Fn, or a name no flag stands for, has no accelerator.
    if (flags & ~known) return fallback;
    return accelerator + key;
}

}  // namespace parlo
