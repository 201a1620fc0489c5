#include "linux/desktop/GnomeCustomShortcut.h"

#include "keys/KeyCodes.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace parlo {
namespace {

constexpr const char* userPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

std::vector<std::string> listed() {
    GSettings* list = g_settings_new(GnomeCustomShortcut::schema);
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> result(paths, paths + g_strv_length(paths));
    g_strfreev(paths);
    g_object_unref(list);
    return result;
}

std::string entryValue(const char* path, const char* key) {
    GSettings* entry = g_settings_new_with_path(GnomeCustomShortcut::entrySchema, path);
    gchar* value = g_settings_get_string(entry, key);
    std::string text = value;
    g_free(value);
    g_object_unref(entry);
    return text;
}

void setEntry(const char* path, const char* key, const char* value) {
    GSettings* entry = g_settings_new_with_path(GnomeCustomShortcut::entrySchema, path);
    g_settings_set_string(entry, key, value);
    g_object_unref(entry);
    g_settings_sync();
}

HotkeyConfig hotkey(const char* text) {
    const auto parsed = KeyCodes::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(HotkeyConfig{});
}

// One test: GLib reads the backend and the config folder once per process.
TEST(GnomeCustomShortcut, CreatedOnceKeepingTheUsersBindingsAndTheKeyTheyGaveIt) {
    if (!GnomeCustomShortcut::available()) GTEST_FAIL() << "install gnome-settings-daemon-common";
    test::TempHome home;
    test::ScopedEnvironment backend("GSETTINGS_BACKEND", std::string("keyfile"));

    // The user's own shortcut, there before Parlo.
    {
        GSettings* list = g_settings_new(GnomeCustomShortcut::schema);
        const gchar* paths[] = {userPath, nullptr};
        g_settings_set_strv(list, "custom-keybindings", paths);
        g_object_unref(list);
    }
    setEntry(userPath, "name", "Terminal");
    setEntry(userPath, "command", "kgx");
    setEntry(userPath, "binding", "<Super>t");

    const auto first = GnomeCustomShortcut::create(hotkey("f8"));
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.key, "F8");
    EXPECT_EQ(listed(), (std::vector<std::string>{userPath, GnomeCustomShortcut::path}));
    EXPECT_EQ(entryValue(GnomeCustomShortcut::path, "name"), "Parlo");
    EXPECT_EQ(entryValue(GnomeCustomShortcut::path, "binding"), "F8");
    // GNOME splits the command as a shell would: this program by its absolute path, then the route.
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(entryValue(GnomeCustomShortcut::path, "command").c_str(), nullptr, &argv, nullptr));
    const std::vector<std::string> command(argv, argv + g_strv_length(argv));
    g_strfreev(argv);
    ASSERT_EQ(command.size(), 3u);
    EXPECT_TRUE(std::filesystem::path(command[0]).is_absolute()) << command[0];
    EXPECT_TRUE(std::filesystem::equivalent(command[0], "/proc/self/exe"));
    EXPECT_EQ(command[1], "ptt");
    EXPECT_EQ(command[2], "toggle");

    // The user moves the key in GNOME Settings; pressing the button again changes nothing of theirs.
    setEntry(GnomeCustomShortcut::path, "binding", "<Control>F9");
    const auto second = GnomeCustomShortcut::create(hotkey("f8"));
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(second.key, "<Control>F9");
    EXPECT_EQ(listed(), (std::vector<std::string>{userPath, GnomeCustomShortcut::path}));
    EXPECT_EQ(entryValue(GnomeCustomShortcut::path, "binding"), "<Control>F9");
    EXPECT_EQ(entryValue(userPath, "name"), "Terminal");
    EXPECT_EQ(entryValue(userPath, "command"), "kgx");
    EXPECT_EQ(entryValue(userPath, "binding"), "<Super>t");

    // Written inside the temporary home, never the real one.
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".config/glib-2.0/settings/keyfile"));
}

TEST(GnomeCustomShortcut, TheHotkeyBecomesAnAcceleratorWhereItCanBeOne) {
    const struct {
        const char* hotkey;
        const char* accelerator;
    } cases[] = {
        {"f8", "F8"},
        {"ctrl+shift+d", "<Control><Shift>d"},
        {"super+alt+space", "<Alt><Super>space"},
        {"fn", "F5"},         // no key GNOME can bind
        {"rightctrl", "F5"},  // a modifier on its own
        {"d", "F5"},          // a letter alone would stop it being typed
        {"fn+f6", "F5"},
    };
    for (const auto& c : cases) EXPECT_EQ(GnomeCustomShortcut::acceleratorOf(hotkey(c.hotkey)), c.accelerator) << c.hotkey;
}

}  // namespace
}  // namespace parlo
